/*
 * Signs users in and out through the cloud client and keeps the login token in that client's
 * store. Signing in tries the login first and registers only when the failure says that the
 * account does not exist. Both paths save the token before they return an account id, so a caller
 * that gets an id can rely on the save having completed. Answers are searched in several places
 * because the token and user id may sit at different depths.
 */
#include "core/app/auth_service.h"

#include "core/network/uni_cloud_client.h"

#include <QRegularExpression>

namespace tamora {

namespace {
std::optional<QString> nonEmptyText(const Json* value) {
    // The type is tested before get_ref, which throws when the value is not a string.
    if (value && value->is_string() && !value->get_ref<const std::string&>().empty()) {
        return toQString(value->get<std::string>());
    }
    return std::nullopt;
}

Json credentials(const QString& username, const QString& password) {
    return Json{{"username", toStd(username)}, {"password", toStd(password)}};
}
} // namespace

UniCloudClient& AuthService::client() const {
    return m_client ? *m_client : UniCloudClient::instance();
}

std::optional<QString> AuthService::extractToken(const Json& answer) {
    const Json* vk = member(answer, "vk_uni_token");
    if (vk && vk->is_object()) {
        // A missing or empty token here does not end the search; the flatter places below are
        // still tried.
        if (auto token = nonEmptyText(member(*vk, "token"))) return token;
    }
    if (auto token = nonEmptyText(member(answer, "token"))) return token;
    const Json* data = member(answer, "data");
    if (data && data->is_object()) {
        return nonEmptyText(member(*data, "token"));
    }
    return std::nullopt;
}

std::optional<QString> AuthService::extractUserId(const Json& answer) {
    if (auto uid = nonEmptyText(member(answer, "uid"))) return uid;
    for (const char* holder : {"userInfo", "data"}) {
        const Json* object = member(answer, holder);
        if (object && object->is_object()) {
            if (auto uid = nonEmptyText(member(*object, "uid"))) return uid;
        }
    }
    return std::nullopt;
}

std::optional<QString> AuthService::usernameRuleViolation(const QString& username) {
    // One letter plus 2 to 31 more characters makes the 3 to 32 of the message: "a_1" passes,
    // while "ab" and "1ab" do not.
    static const QRegularExpression rule(QStringLiteral("^[a-zA-Z][a-zA-Z0-9_]{2,31}$"));
    if (rule.match(username).hasMatch()) return std::nullopt;
    return QStringLiteral("用户名需字母开头，3~32 位，仅含字母/数字/下划线");
}

std::optional<QString> AuthService::passwordRuleViolation(const QString& password) {
    static const QRegularExpression rule(QStringLiteral("^[a-zA-Z0-9_]{6,18}$"));
    if (rule.match(password).hasMatch()) return std::nullopt;
    return QStringLiteral("密码 6~18 位，仅含字母/数字/下划线");
}

QCoro::Task<QString> AuthService::login(QString username, QString password) {
    UniCloudClient& cloud = client();
    const Json answer = co_await cloud.call(QStringLiteral("user/pub/login"),
                                            RequestAuthPolicy::none,
                                            credentials(username, password));
    const std::optional<QString> token = extractToken(answer);
    if (!token) {
        throwApiError(ApiException(-1, QStringLiteral("登录失败：服务器未返回登录凭证")));
    }
    co_await cloud.tokenStore().save(*token);
    const QString account = extractUserId(answer).value_or(username);
    co_return account;
}

QCoro::Task<QString> AuthService::registerAccount(QString username, QString password) {
    UniCloudClient& cloud = client();
    const Json answer = co_await cloud.call(QStringLiteral("user/pub/register"),
                                            RequestAuthPolicy::none,
                                            credentials(username, password));
    if (const std::optional<QString> token = extractToken(answer)) {
        co_await cloud.tokenStore().save(*token);
        const QString account = extractUserId(answer).value_or(username);
        co_return account;
    }
    // Registration succeeded but brought no token, so an ordinary login with the same credentials
    // fetches and saves one.
    const QString account = co_await login(username, password);
    co_return account;
}

QCoro::Task<QString> AuthService::authenticate(QString username, QString password) {
    std::optional<ApiException> failure;
    try {
        const QString account = co_await login(username, password);
        co_return account;
    } catch (const ApiException& e) {
        // Copied out because co_await is not allowed inside a catch handler, and registering below
        // has to await.
        failure = e;
    }
    // A network failure tells nothing about the account, so it is passed on and never leads to
    // registration.
    const bool accountMissing = !failure->isNetwork() &&
                                (failure->hasCode(10002) || failure->hasCode(10101) ||
                                 failure->hasDetailCode(QStringLiteral("uni-id-user-not-exist")) ||
                                 failure->hasDetailCode(QStringLiteral("uni-id-account-not-exists")));
    if (!accountMissing) {
        throwApiError(*failure);
    }
    // The rules are checked only here, just before registering, so an existing account whose name
    // or password breaks them can still sign in.
    if (auto violation = usernameRuleViolation(username)) {
        throwApiError(ApiException(-1, *violation));
    }
    if (auto violation = passwordRuleViolation(password)) {
        throwApiError(ApiException(-1, *violation));
    }
    const QString account = co_await registerAccount(username, password);
    co_return account;
}

QCoro::Task<> AuthService::logout() {
    UniCloudClient& cloud = client();
    // Keeps an exception of another type until the token has been cleared; the clearing is
    // awaited, so it cannot be done in the handler.
    std::exception_ptr other;
    try {
        co_await cloud.call(QStringLiteral("user/pub/logout"), RequestAuthPolicy::optional);
    } catch (const ApiException&) {
        // Signing out locally must not depend on the server.
    } catch (...) {
        other = std::current_exception();
    }
    // Runs after the server call, which may still need the stored token to tell whose session
    // ends.
    co_await cloud.tokenStore().clear();
    if (other) {
        std::rethrow_exception(other);
    }
}

} // namespace tamora
