#pragma once

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace tamora {

// Runs `task` to completion in a nested event loop and returns its result, rethrowing its
// exception. (QCoro::waitFor never returns when the task throws.) For start-up and tests only:
// views and controllers co_await instead.
template <typename T>
T awaitBlocking(QCoro::Task<T> task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    std::optional<T> result;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) {
        loop.exec();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return std::move(*result);
}

namespace detail {
inline QCoro::Task<bool> completedFlag(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}
} // namespace detail

inline void awaitBlocking(QCoro::Task<> task) {
    awaitBlocking(detail::completedFlag(std::move(task)));
}

} // namespace tamora
