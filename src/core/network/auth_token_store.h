#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tamora {

class PreferenceStore;
class SecretStore;

// The login token of the signed-in user: cached in memory, persisted in the system keychain.
// With no keychain the token is kept in a file only the user can read (`fileSecrets`), or in
// memory for this process only when there is none; a keychain that answers again takes the token
// over and the file goes. A token left in clear text under the old preference key is moved into
// the keychain (or the file, or memory) and the key removed. The token itself is never written to
// a debug line.
class AuthTokenStore final {
public:
    static constexpr const char* kLegacyPreferenceKey = "auth_uni_id_token";
    static constexpr const char* kSecretKey = "login_token";
    // Set once the user has been told that the token is kept in a private file.
    static constexpr const char* kFileNoticeKey = "auth_keyring_notice_shown";

    AuthTokenStore(PreferenceStore& preferences, SecretStore& secrets, SecretStore* fileSecrets = nullptr);

    // The cached token; on the first read it is loaded (and a null result is cached too).
    QCoro::Task<std::optional<QString>> read();
    QCoro::Task<> save(QString token);
    QCoro::Task<> clear();

    // The token as cached right now, without loading.
    const std::optional<QString>& cached() const { return m_token; }
    bool keychainAvailable() const { return m_keychainAvailable; }
    // No keychain answered, so the token goes to the private file.
    bool keptInFile() const { return !m_keychainAvailable && m_file; }
    // True the first time it is asked while the token is kept in the private file, so that the
    // sign-in page says so once; remembered in the preferences.
    bool takeFileNotice();

private:
    QCoro::Task<> load();
    // Keeps `token` in the keychain, else in the private file (removed once the keychain has it).
    QCoro::Task<> persist(QString token);
    QCoro::Task<std::optional<QString>> readFile();
    QCoro::Task<> removeFile();
    void markUnavailable(const QString& why);
    void removeLegacyKey();

    PreferenceStore& m_preferences;
    SecretStore& m_secrets;
    SecretStore* m_file;
    std::optional<QString> m_token;
    bool m_loaded = false;
    bool m_keychainAvailable = true;
    // Bumped by save/clear, so a slow first load never overwrites a newer token.
    int m_generation = 0;
};

} // namespace tamora
