#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tamora {

class PreferenceStore;
class SecretStore;

// The login token of the signed-in user: cached in memory, persisted in the system keychain.
// With no keychain the token lives in memory for this process only. A token left in clear text
// under the old preference key is moved into the keychain (or memory) and the key removed.
// The token itself is never written to a debug line.
class AuthTokenStore final {
public:
    static constexpr const char* kLegacyPreferenceKey = "auth_uni_id_token";
    static constexpr const char* kSecretKey = "login_token";

    AuthTokenStore(PreferenceStore& preferences, SecretStore& secrets);

    // The cached token; on the first read it is loaded (and a null result is cached too).
    QCoro::Task<std::optional<QString>> read();
    QCoro::Task<> save(QString token);
    QCoro::Task<> clear();

    // The token as cached right now, without loading.
    const std::optional<QString>& cached() const { return m_token; }
    bool keychainAvailable() const { return m_keychainAvailable; }

private:
    QCoro::Task<> load();
    void markUnavailable(const QString& why);
    void removeLegacyKey();

    PreferenceStore& m_preferences;
    SecretStore& m_secrets;
    std::optional<QString> m_token;
    bool m_loaded = false;
    bool m_keychainAvailable = true;
    // Bumped by save/clear, so a slow first load never overwrites a newer token.
    int m_generation = 0;
};

} // namespace tamora
