#pragma once

#include "platform/secret_store.h"

#include <chrono>

namespace tamora {

// Secrets in the system keychain through QtKeychain (Secret Service / KWallet on Linux).
// A keychain that does not answer within the limit counts as unavailable, so a machine without
// a secret service never blocks the app.
class QtKeychainSecretStore final : public SecretStore {
public:
    explicit QtKeychainSecretStore(QString service = QStringLiteral("tamora"),
                                   std::chrono::milliseconds limit = std::chrono::seconds(5));

    QCoro::Task<Result> read(const QString& key) override;
    QCoro::Task<Result> write(const QString& key, const QString& secret) override;
    QCoro::Task<Result> remove(const QString& key) override;

private:
    QString m_service;
    std::chrono::milliseconds m_limit;
};

} // namespace tamora
