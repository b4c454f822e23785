#pragma once

#include "base/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tamora {

class UniCloudClient;

// Sign-in, registration on first sign-in, and sign-out over the cloud client. Fails with
// ApiException only.
class AuthService final {
public:
    // Over `client`, or the process-wide client when null (looked up at each call).
    explicit AuthService(UniCloudClient* client = nullptr) : m_client(client) {}

    // Each of these answers the signed-in account's id: the answer's user id, else the account
    // name as sent.
    QCoro::Task<QString> login(QString username, QString password);
    QCoro::Task<QString> registerAccount(QString username, QString password);
    // Signs in, registering first when the account does not exist yet.
    QCoro::Task<QString> authenticate(QString username, QString password);
    // Tells the server (its failures are swallowed) and always clears the stored token.
    QCoro::Task<> logout();

    // The first non-empty text of "vk_uni_token"."token", "token" and "data"."token".
    static std::optional<QString> extractToken(const Json& answer);
    // The first non-empty text of "uid", "userInfo"."uid" and "data"."uid".
    static std::optional<QString> extractUserId(const Json& answer);
    // The rule's message when a new account's credentials break it.
    static std::optional<QString> usernameRuleViolation(const QString& username);
    static std::optional<QString> passwordRuleViolation(const QString& password);

private:
    UniCloudClient& client() const;
    UniCloudClient* m_client;
};

} // namespace tamora
