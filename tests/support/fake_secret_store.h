/*
 * Keeps secrets in a hash and finishes each coroutine without suspending. While `available` is
 * false, every operation answers unavailable and leaves the hash untouched.
 */
#pragma once

#include "platform/secret_store.h"

#include <QHash>

namespace tamora::test {

// An in-memory keychain; `available` false acts like a machine without a secret service.
class FakeSecretStore final : public SecretStore {
public:
    QHash<QString, QString> secrets;
    bool available = true;
    // Attempts are counted, including those refused as unavailable; remove() is not counted.
    int reads = 0;
    int writes = 0;

    QCoro::Task<Result> read(const QString& key) override {
        ++reads;
        if (!available) co_return Result{Status::unavailable, std::nullopt, QStringLiteral("no secret service")};
        // Looks for the key itself, so a stored empty secret is still found; an absent key gives a
        // default Result.
        if (secrets.contains(key)) co_return Result{Status::ok, secrets.value(key), {}};
        co_return Result{};
    }
    QCoro::Task<Result> write(const QString& key, const QString& secret) override {
        ++writes;
        if (!available) co_return Result{Status::unavailable, std::nullopt, QStringLiteral("no secret service")};
        secrets.insert(key, secret);
        co_return Result{};
    }
    QCoro::Task<Result> remove(const QString& key) override {
        if (!available) co_return Result{Status::unavailable, std::nullopt, QStringLiteral("no secret service")};
        secrets.remove(key);
        co_return Result{};
    }
};

} // namespace tamora::test
