#pragma once

#include "platform/secret_store.h"

#include <QString>

namespace tamora {

// Secrets kept in files only the user can read (0600), one file per key in `folder`: where the
// desktop has no keychain. Every write replaces the file whole (base/atomic_file).
class PrivateFileSecretStore final : public SecretStore {
public:
    explicit PrivateFileSecretStore(QString folder);

    QCoro::Task<Result> read(const QString& key) override;
    QCoro::Task<Result> write(const QString& key, const QString& secret) override;
    QCoro::Task<Result> remove(const QString& key) override;

    // The file that holds `key`.
    QString filePath(const QString& key) const;

private:
    QString m_folder;
};

} // namespace tamora
