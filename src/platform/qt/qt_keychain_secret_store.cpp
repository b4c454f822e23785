/*
 * Each operation creates its own QtKeychain job, starts it and hands it to finish(), which waits
 * for the outcome and maps it to a Result. The jobs delete themselves once finished, so nothing
 * here frees them. Operations share only the service name and the wait limit.
 */
#include "platform/qt/qt_keychain_secret_store.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

namespace tamora {

namespace {
using Result = SecretStore::Result;
using Status = SecretStore::Status;

// Runs a started job to its end (or the limit) and turns its outcome into a Result.
QCoro::Task<Result> finish(QKeychain::Job* job, std::chrono::milliseconds limit, bool isRead) {
    // The job may be deleted during the wait; this pointer then turns null.
    QPointer<QKeychain::Job> guard(job);
    // An empty optional means the limit passed first. The job is not cancelled, so a late write
    // can still take effect.
    const auto done = co_await qCoro(job, &QKeychain::Job::finished, limit);
    if (!done || !guard) {
        // The job deletes itself when it ends later.
        co_return Result{Status::unavailable, std::nullopt, QStringLiteral("keychain did not answer")};
    }
    Result result;
    switch (job->error()) {
    case QKeychain::NoError:
        if (isRead) {
            // The cast holds because only read() passes isRead as true, and it passes a
            // ReadPasswordJob.
            result.value = static_cast<QKeychain::ReadPasswordJob*>(job)->textData();
        }
        break;
    // A missing key is no error: the status keeps its default and the value stays empty, as after
    // a successful write or remove.
    case QKeychain::EntryNotFound:
        break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        result.status = Status::unavailable;
        result.error = job->errorString();
        break;
    default:
        result.status = Status::failed;
        result.error = job->errorString();
        break;
    }
    co_return result;
}
} // namespace

QtKeychainSecretStore::QtKeychainSecretStore(QString service, std::chrono::milliseconds limit)
    : m_service(std::move(service)), m_limit(limit) {}

QCoro::Task<SecretStore::Result> QtKeychainSecretStore::read(const QString& key) {
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    job->start();
    co_return co_await finish(job, m_limit, true);
}

QCoro::Task<SecretStore::Result> QtKeychainSecretStore::write(const QString& key, const QString& secret) {
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(secret);
    job->start();
    co_return co_await finish(job, m_limit, false);
}

QCoro::Task<SecretStore::Result> QtKeychainSecretStore::remove(const QString& key) {
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    job->start();
    co_return co_await finish(job, m_limit, false);
}

} // namespace tamora
