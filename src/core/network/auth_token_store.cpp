/*
 * Keeps the token in memory and mirrors it to the secret store. The first read() loads it and
 * later ones use the cache; save() and clear() change the cache before they wait for the store, so
 * callers see the result at once. When the store is found unavailable, this object stops using it
 * for good and works from memory.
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

AuthTokenStore::AuthTokenStore(PreferenceStore& preferences, SecretStore& secrets)
    : m_preferences(preferences), m_secrets(secrets) {}

void AuthTokenStore::markUnavailable(const QString& why) {
    // Only the first report is logged, as the flag is never set back.
    if (!m_keychainAvailable) {
        return;
    }
    m_keychainAvailable = false;
    debugLog(QStringLiteral("[AuthTokenStore] no keychain reachable (") + why +
             QStringLiteral("); the login token is kept in memory for this session only"));
}

void AuthTokenStore::removeLegacyKey() {
    if (!m_preferences.get(legacyKey())) {
        return;
    }
    if (!m_preferences.remove(legacyKey())) {
        // A failed removal is only logged; a later save() or clear() tries again.
        logError(kComponent, QStringLiteral("remove legacy token"), m_preferences.lastError());
    }
}

QCoro::Task<> AuthTokenStore::load() {
    // Taken before the first suspension. If save() runs during the keychain read, the counter goes
    // from 0 to 1 and the older value loaded here is dropped at the end.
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
    const std::optional<QString> legacy = m_preferences.getString(legacyKey());
    if (legacy) {
        // Move the clear-text token out of the preference file.
        if (!token && !legacy->isEmpty()) {
            // A token from the keychain wins; the old preference is used only when none was found
            // there and it is not empty.
            token = legacy;
            if (m_keychainAvailable) {
                const SecretStore::Result written = co_await m_secrets.write(secretKey(), *legacy);
                if (written.status == SecretStore::Status::unavailable) {
                    markUnavailable(written.error);
                } else if (written.status == SecretStore::Status::failed) {
                    logError(kComponent, QStringLiteral("migrate"), written.error);
                }
            }
        }
        removeLegacyKey();
    }
    // The m_loaded test covers two overlapping first reads: whichever load finishes first fills
    // the cache, and the other leaves it alone.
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

// Taken by value because the coroutine may suspend, and a reference could outlive the caller's
// string.
QCoro::Task<> AuthTokenStore::save(QString token) {
    ++m_generation;
    m_token = token;
    m_loaded = true;
    if (m_keychainAvailable) {
        const SecretStore::Result result = co_await m_secrets.write(secretKey(), token);
        // Unavailable ends keychain use for this object; failed counts for this one write, and the
        // next call tries the keychain again.
        if (result.status == SecretStore::Status::unavailable) {
            markUnavailable(result.error);
        } else if (result.status == SecretStore::Status::failed) {
            logError(kComponent, QStringLiteral("save"), result.error);
        }
    }
    removeLegacyKey();
}

QCoro::Task<> AuthTokenStore::clear() {
    ++m_generation;
    m_token.reset();
    // Marks the empty cache as loaded, so the next read() returns no token without asking the
    // keychain again.
    m_loaded = true;
    if (m_keychainAvailable) {
        const SecretStore::Result result = co_await m_secrets.remove(secretKey());
        if (result.status == SecretStore::Status::unavailable) {
            markUnavailable(result.error);
        } else if (result.status == SecretStore::Status::failed) {
            logError(kComponent, QStringLiteral("clear"), result.error);
        }
    }
    removeLegacyKey();
}

} // namespace tamora
