#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tamora {

// The desktop's secret store (keychain) for small secrets such as the login token.
class SecretStore {
public:
    enum class Status {
        ok,          // done; for a read, `value` is the secret or nullopt when none is stored
        unavailable, // no keychain can be reached on this machine
        failed,      // the keychain answered with an error
    };
    struct Result {
        Status status = Status::ok;
        std::optional<QString> value;
        QString error; // why it failed; never contains the secret
    };

    virtual ~SecretStore() = default;
    virtual QCoro::Task<Result> read(const QString& key) = 0;
    virtual QCoro::Task<Result> write(const QString& key, const QString& secret) = 0;
    virtual QCoro::Task<Result> remove(const QString& key) = 0;
};

} // namespace tamora
