/*
 * Maps each key to a file of that name in the folder and reads, writes or deletes it directly.
 * Nothing is cached, so each call sees the current file. The coroutines never await: a QCoro task
 * starts at once, so the file work blocks the caller and is over when the call returns, which is
 * also why the reference parameters stay valid.
 */
#include "platform/qt/private_file_secret_store.h"

#include "base/atomic_file.h"

#include <QDir>
#include <QFile>

namespace tamora {

namespace {
using Result = SecretStore::Result;
using Status = SecretStore::Status;

Result failure(const QString& why) {
    return Result{Status::failed, std::nullopt, why};
}
} // namespace

PrivateFileSecretStore::PrivateFileSecretStore(QString folder) : m_folder(std::move(folder)) {}

QString PrivateFileSecretStore::filePath(const QString& key) const {
    return QDir(m_folder).filePath(key);
}

QCoro::Task<SecretStore::Result> PrivateFileSecretStore::read(const QString& key) {
    QFile file(filePath(key));
    // A key that was never stored is an answer without a value, not a failure.
    if (!file.exists()) co_return Result{};
    if (!file.open(QIODevice::ReadOnly)) co_return failure(file.errorString());
    const QString secret = QString::fromUtf8(file.read(64 * 1024));
    Result result;
    // An empty file leaves the value unset, so a stored empty secret reads back like a missing
    // one.
    if (!secret.isEmpty()) result.value = secret;
    co_return result;
}

QCoro::Task<SecretStore::Result> PrivateFileSecretStore::write(const QString& key, const QString& secret) {
    QString error;
    if (!writeFileAtomically(filePath(key), secret.toUtf8(), FileAccess::ownerOnly, &error)) co_return failure(error);
    co_return Result{};
}

QCoro::Task<SecretStore::Result> PrivateFileSecretStore::remove(const QString& key) {
    QFile file(filePath(key));
    // Removing a key that has no file succeeds, so the call can be repeated.
    if (file.exists() && !file.remove()) co_return failure(file.errorString());
    co_return Result{};
}

} // namespace tamora
