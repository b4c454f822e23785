/*
 * Holds one login token in memory and mirrors it to the keychain, else to the private file when
 * there is one. The first read() runs load(), which settles on one value from the keychain, the
 * file and the old preference key; save() and clear() change the memory copy first and storage
 * afterwards. These coroutines can interleave wherever they suspend, so m_generation and m_loaded
 * decide whose result counts.
 */
#include "core/network/auth_token_store.h"

#include "base/log.h"
#include "platform/preference_store.h"
#include "platform/secret_store.h"

namespace tamora {

namespace {
const QString kComponent = QStringLiteral("AuthTokenStore");
QString secretKey() {
    return QString::fromLatin1(AuthTokenStore::kSecretKey);
}
QString legacyKey() {
    return QString::fromLatin1(AuthTokenStore::kLegacyPreferenceKey);
}
} // namespace

AuthTokenStore::AuthTokenStore(PreferenceStore& preferences, SecretStore& secrets, SecretStore* fileSecrets)
    : m_preferences(preferences), m_secrets(secrets), m_file(fileSecrets) {}

// One-way for the life of this object: nothing sets the flag back, so only a new store tries the
// keychain again. The early return keeps the debug line to one.
void AuthTokenStore::markUnavailable(const QString& why) {
    if (!m_keychainAvailable) {
        return;
    }
    m_keychainAvailable = false;
    debugLog(QStringLiteral("[AuthTokenStore] no keychain reachable (") + why +
             (m_file ? QStringLiteral("); the login token is kept in a file only this user can read")
                     : QStringLiteral("); the login token is kept in memory for this session only")));
}

void AuthTokenStore::removeLegacyKey() {
    if (!m_preferences.get(legacyKey())) {
        return;
    }
    if (!m_preferences.remove(legacyKey())) {
        logError(kComponent, QStringLiteral("remove legacy token"), m_preferences.lastError());
    }
}

// Ask after a read, save or clear has tried the keychain; until then it counts as reachable and
// the answer is false, with nothing stored. If the flag cannot be written the answer is still
// true.
bool AuthTokenStore::takeFileNotice() {
    const QString key = QString::fromLatin1(kFileNoticeKey);
    if (!keptInFile() || m_preferences.get(key)) return false;
    if (!m_preferences.set(key, qint64(1))) logError(kComponent, QStringLiteral("file notice"), m_preferences.lastError());
    return true;
}

QCoro::Task<std::optional<QString>> AuthTokenStore::readFile() {
    if (!m_file) co_return std::nullopt;
    const SecretStore::Result result = co_await m_file->read(secretKey());
    if (result.status != SecretStore::Status::ok) {
        logError(kComponent, QStringLiteral("read file"), result.error);
        co_return std::nullopt;
    }
    co_return result.value;
}

QCoro::Task<> AuthTokenStore::removeFile() {
    if (!m_file) co_return;
    const SecretStore::Result result = co_await m_file->remove(secretKey());
    if (result.status != SecretStore::Status::ok) logError(kComponent, QStringLiteral("remove file"), result.error);
}

QCoro::Task<> AuthTokenStore::persist(QString token) {
    bool inKeychain = false;
    if (m_keychainAvailable) {
        const SecretStore::Result result = co_await m_secrets.write(secretKey(), token);
        if (result.status == SecretStore::Status::ok) {
            inKeychain = true;
        } else if (result.status == SecretStore::Status::unavailable) {
            // Turns keptInFile() true when there is a file store, so this same call goes on to
            // write the file below.
            markUnavailable(result.error);
        } else {
            logError(kComponent, QStringLiteral("save"), result.error);
        }
    }
    if (inKeychain) {
        co_await removeFile();
    } else if (keptInFile()) {
        const SecretStore::Result result = co_await m_file->write(secretKey(), token);
        if (result.status != SecretStore::Status::ok) logError(kComponent, QStringLiteral("save file"), result.error);
    }
}

QCoro::Task<> AuthTokenStore::load() {
    const int generation = m_generation;
    std::optional<QString> token;
    if (m_keychainAvailable) {
        const SecretStore::Result result = co_await m_secrets.read(secretKey());
        if (result.status == SecretStore::Status::ok) {
            token = result.value;
        } else {
            // A keychain that cannot even be read (no secret service answers) is treated as absent.
            markUnavailable(result.error);
        }
    }
    const std::optional<QString> kept = co_await readFile();
    const std::optional<QString> legacy = m_preferences.getString(legacyKey());
    std::optional<QString> moved;
    // The keychain wins over the file, the file over the old key. With no token in the keychain,
    // "A" in the file and "B" under the old key, A is used and B is dropped.
    if (!token && kept) {
        token = kept;
        // Into a keychain that answers again; otherwise the file stays as it is.
        if (m_keychainAvailable) moved = kept;
    } else if (kept) {
        co_await removeFile(); // the keychain holds the token
    }
    if (legacy) {
        // Move the clear-text token out of the preference file.
        if (!token && !legacy->isEmpty()) {
            token = legacy;
            moved = legacy;
        }
        removeLegacyKey();
    }
    // A save or clear that came meanwhile wins.
    if (generation != m_generation || m_loaded) co_return;
    if (moved) co_await persist(*moved);
    // Checked again because persist() suspends: a save, a clear or another first read may have
    // finished meanwhile.
    if (generation == m_generation && !m_loaded) {
        m_token = token;
        m_loaded = true;
    }
}

QCoro::Task<std::optional<QString>> AuthTokenStore::read() {
    if (!m_loaded) {
        co_await load();
    }
    // A copy: GCC 12 moves from a member named in co_return.
    std::optional<QString> token = m_token;
    co_return token;
}

QCoro::Task<> AuthTokenStore::save(QString token) {
    // Set before the first co_await, so cached() has the new token at once and a load() still
    // waiting finds its generation outdated.
    ++m_generation;
    m_token = token;
    m_loaded = true;
    co_await persist(token);
    removeLegacyKey();
}

QCoro::Task<> AuthTokenStore::clear() {
    ++m_generation;
    m_token.reset();
    m_loaded = true;
    if (m_keychainAvailable) {
        const SecretStore::Result result = co_await m_secrets.remove(secretKey());
        if (result.status == SecretStore::Status::unavailable) {
            markUnavailable(result.error);
        } else if (result.status == SecretStore::Status::failed) {
            logError(kComponent, QStringLiteral("clear"), result.error);
        }
    }
    // Needed with a working keychain too: a file left from a session without one would be taken
    // over by the next load() and bring the token back.
    co_await removeFile();
    removeLegacyKey();
}

} // namespace tamora
