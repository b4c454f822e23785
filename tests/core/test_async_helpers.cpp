// The small building blocks every controller leans on: the serial queue and keyed families.
#include "base/await_blocking.h"
#include "base/notifier.h"
#include "base/serial_queue.h"
#include "base/sleep_for.h"

#include <QTimer>
#include <QtTest>

#include <stdexcept>

using namespace tamora;

namespace {
// Coroutines are run to completion from plain test slots by awaitBlocking, which spares the tests
// an event loop of their own. sleepMs makes a job really suspend, so ordering and exceptions are
// also checked across a resume, not just in code that runs straight through.
QCoro::Task<> sleepMs(int ms) {
    co_await sleepFor(std::chrono::milliseconds(ms));
}
} // namespace

class TestAsyncHelpers final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void queueRunsInOrderAndSurvivesFailures();
    void familyReleasesWithLastUser();
    void stateValueNotifiesOnlyOnChange();
    void awaitBlockingRethrows();
};

void TestAsyncHelpers::queueRunsInOrderAndSurvivesFailures() {
    QStringList errors;
    SerialQueue queue([&](const QString& e) { errors << e; });
    QStringList order;
    // A slow first job must still finish before the fast ones queued after it start.
    queue.enqueue([&]() -> QCoro::Task<> {
        co_await sleepMs(30);
        order << "slow";
    });
    queue.enqueue([&]() -> QCoro::Task<> {
        order << "fails";
        throw std::runtime_error("disk full");
        // Control never gets here, but the keyword makes the lambda a coroutine, so the exception
        // travels in its task instead of leaving the call itself.
        co_return;
    });
    queue.enqueue([&]() -> QCoro::Task<> {
        order << "after";
        co_return;
    });
    QVERIFY(!queue.isIdle());
    // The jobs capture locals by reference, so the queue has to drain before this function
    // returns.
    awaitBlocking(queue.drained());
    QCOMPARE(order, QStringList({"slow", "fails", "after"}));
    QCOMPARE(errors, QStringList({"disk full"}));
    QVERIFY(queue.isIdle());
}

void TestAsyncHelpers::familyReleasesWithLastUser() {
    Family<QString, int> family;
    int made = 0;
    auto make = [&](const QString&) {
        ++made;
        return std::make_shared<int>(made);
    };
    auto a = family.get("o1", make);
    auto b = family.get("o1", make);
    QCOMPARE(a.get(), b.get());
    QCOMPARE(made, 1);
    a.reset();
    // The pointer found here is a temporary that dies with the statement; keeping it would hold
    // the entry alive past b.reset().
    QVERIFY(family.find("o1"));
    b.reset();
    QVERIFY(!family.find("o1"));
    QCOMPARE(family.liveCount(), std::size_t(0));
    auto c = family.get("o1", make);
    QCOMPARE(*c, 2); // made afresh after release
}

void TestAsyncHelpers::stateValueNotifiesOnlyOnChange() {
    StateValue<std::optional<QString>> value;
    int changes = 0;
    QObject::connect(&value, &Notifier::changed, [&] { ++changes; });
    // The optional starts empty, so setting nullopt is no change; the first "x" is the one
    // counted, and the second equals it.
    value.set(std::nullopt);
    value.set(QStringLiteral("x"));
    value.set(QStringLiteral("x"));
    QCOMPARE(changes, 1);
}

void TestAsyncHelpers::awaitBlockingRethrows() {
    auto failing = []() -> QCoro::Task<int> {
        // Suspending first means the exception is thrown after a resume, when the original call
        // has already returned its task.
        co_await sleepMs(1);
        throw std::runtime_error("boom");
        co_return 1;
    };
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitBlocking(failing()));
    auto ok = []() -> QCoro::Task<int> {
        co_await sleepMs(1);
        co_return 7;
    };
    QCOMPARE(awaitBlocking(ok()), 7);
}

QTEST_GUILESS_MAIN(TestAsyncHelpers)
#include "test_async_helpers.moc"
