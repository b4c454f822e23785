/*
 * Posts JSON to the cloud functions and turns what comes back into an answer object or an
 * ApiException. A call reads the login token from the token store, sends the request and collects
 * a size-limited body, then checks size, timeout, transport, JSON and HTTP status before it trusts
 * the answer's own code. Business failures go through businessError, which may clear the token and
 * run the auth-failure handler. The token store is shared by all calls on a client: each call that
 * uses it reads it before sending and may save a renewed token afterwards.
 */
#include "core/network/uni_cloud_client.h"

#include "base/log.h"
#include "core/config/deployment_settings.h"
#include "core/network/reply_body.h"
#include "core/network/reply_wait.h"
#include "core/persistence/app_state_repository.h"
#include "platform/platform_services.h"
#include "platform/secret_store.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cmath>

namespace tamora {

namespace {
UniCloudClient* g_override = nullptr;

// Leaves deletion to the event loop: the coroutine may resume from inside the reply's own finished
// signal, where deleting the reply at once would destroy the object still emitting.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object) object->deleteLater();
    }
};

QString statusText(int status) {
    return QStringLiteral("HTTP ") + QString::number(status);
}

// "[json.exception.parse_error.101] parse error at …" -> "parse error at …".
QString parseFailureText(const char* what) {
    QString text = QString::fromUtf8(what);
    if (text.startsWith(u'[')) {
        const qsizetype end = text.indexOf(QStringLiteral("] "));
        if (end > 0) text = text.mid(end + 2);
    }
    return text;
}

// The "msg" of an answer as text, when it holds one.
std::optional<QString> messageOf(const Json& answer) {
    const Json* msg = member(answer, "msg");
    if (!msg || msg->is_null()) return std::nullopt;
    return jsonToText(*msg);
}

// A number, a null or "" counts as no text, so renewedToken moves on to its next source.
std::optional<QString> nonEmptyText(const Json* value) {
    if (value && value->is_string() && !value->get_ref<const std::string&>().empty()) {
        return toQString(value->get<std::string>());
    }
    return std::nullopt;
}

// A renewed login token riding on an answer: "vk_uni_token"."token", else the top-level "token".
std::optional<QString> renewedToken(const Json& answer) {
    const Json* vk = member(answer, "vk_uni_token");
    if (vk && vk->is_object()) {
        if (auto token = nonEmptyText(member(*vk, "token"))) return token;
    }
    return nonEmptyText(member(answer, "token"));
}
} // namespace

// `secrets` must not be null, since it is dereferenced here, while `fileSecrets` may be. The token
// store works on both, so they are declared before m_tokens: built earlier and destroyed later.
UniCloudClient::UniCloudClient(CloudClientConfig config, PreferenceStore& preferences,
                               std::unique_ptr<SecretStore> secrets, QObject* parent,
                               std::unique_ptr<SecretStore> fileSecrets)
    : QObject(parent), m_config(std::move(config)), m_network(new QNetworkAccessManager(this)),
      m_secrets(std::move(secrets)), m_fileSecrets(std::move(fileSecrets)),
      m_tokens(preferences, *m_secrets, m_fileSecrets.get()) {
    // An API answer is never a redirect to follow: a 3xx is reported like any other non-2xx.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

UniCloudClient::~UniCloudClient() = default;

UniCloudClient& UniCloudClient::instance() {
    if (g_override) {
        return *g_override;
    }
    // Made once and never destroyed: calls may be in flight until the process ends.
    static UniCloudClient* client = [] {
        // The settings are copied into the config on first use; later changes to them do not reach
        // this client.
        const DeploymentSettings& settings = DeploymentSettings::current();
        return new UniCloudClient(CloudClientConfig{settings.cloudFunctionBaseUrl, settings.cloudAppId},
                                  preferenceStore(), createSecretStore(), nullptr, createFileSecretStore());
    }();
    return *client;
}

// The pointer is only borrowed, so reset it before the client it names is destroyed.
void UniCloudClient::setInstanceForTesting(UniCloudClient* client) {
    g_override = client;
}

// Examples: 2.0 becomes 2, 2.5 stays a float, " 401 " becomes 401, and text that is no integer
// stays text.
Json UniCloudClient::normalizeCode(const Json* code) {
    if (!code || code->is_null()) {
        return 0;
    }
    if (code->is_number_integer()) {
        return *code;
    }
    if (code->is_number_float()) {
        const double d = code->get<double>();
        // The 9.0e18 bound lies below the qint64 maximum of about 9.22e18, so the cast cannot
        // overflow.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18) {
            return static_cast<qint64>(d);
        }
        return *code;
    }
    const QString text = jsonToText(*code).trimmed();
    if (auto n = parseDecimal(text)) {
        return *n;
    }
    return toStd(text);
}

// Expects the output of normalizeCode: a raw "0" would fail here, while an absent code has already
// become 0 and counts as success.
bool UniCloudClient::isSuccessCode(const Json& normalized) {
    return normalized.is_number_integer() && normalized.get<qint64>() == 0;
}

// `answer` is held by reference across a suspension, so the caller must keep it alive until this
// task is done; call() passes locals of its own coroutine.
QCoro::Task<ApiException> UniCloudClient::businessError(const Json& answer, int status, RequestAuthPolicy policy) {
    const Json* detail = member(answer, "errCode");
    ApiException error(normalizeCode(member(answer, "code")), messageOf(answer).value_or(QStringLiteral("请求失败")),
                       detail ? *detail : Json(nullptr), status, false);
    if (policy != RequestAuthPolicy::none && (error.isTokenInvalid() || error.isPermissionDenied())) {
        // Cleared first, so the handler already sees the signed-out state.
        co_await m_tokens.clear();
        // Runs a copy, so a handler that installs another one does not destroy the function it is
        // running in.
        const AuthFailureHandler handler = m_onAuthFailure;
        if (handler) {
            handler(error);
        }
    }
    co_return error;
}

QCoro::Task<Json> UniCloudClient::call(QString actionPath, CloudCallOptions options) {
    // "/a/b" and "a/b" both end up as the base address plus "/a/b"; only one leading slash is
    // dropped.
    const QString path = actionPath.startsWith(u'/') ? actionPath.mid(1) : actionPath;
    const QString address = m_config.baseUrl + u'/' + path;
    debugLog(QStringLiteral("[UniCloudClient] POST ") + address);

    QNetworkRequest request{QUrl(address)};
    request.setRawHeader("content-type", "application/json;charset=utf-8");
    request.setRawHeader("vk-appid", m_config.appId.toUtf8());
    request.setRawHeader("vk-platform", "app-plus");
    request.setRawHeader("vk-locale", "zh-Hans");
    if (options.authPolicy != RequestAuthPolicy::none) {
        const std::optional<QString> token = co_await m_tokens.read();
        if (token && !token->isEmpty()) {
            request.setRawHeader("uni-id-token", token->toUtf8());
        } else if (options.authPolicy == RequestAuthPolicy::required) {
            throwApiError(AuthRequiredException());
        }
    }
    const std::string body = options.data ? dumpJson(*options.data) : std::string("{}");

    // Declared before answerBytes so that it is destroyed after it: the buffer's destructor
    // deletes the reader, whose sink writes into the buffer, and only then is the reply released.
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        m_network->post(request, QByteArray(body.data(), static_cast<qsizetype>(body.size()))));
    // The body is taken as it arrives and the call given up past the limit: no answer, however
    // long, is held whole.
    ReplyBodyBuffer answerBytes(*reply, m_config.maxAnswerBytes);
    const bool finished = co_await waitForFinished(*reply, m_config.timeout);
    // Must come before the other checks: going over the limit aborts the reply, which would
    // otherwise be reported as an ordinary transport failure.
    if (answerBytes.exceeded()) {
        debugLog(QStringLiteral("[UniCloudClient] answer over ") + QString::number(m_config.maxAnswerBytes) +
                 QStringLiteral(" bytes ") + actionPath);
        throwApiError(ApiException::network(QStringLiteral("网络异常: 服务器返回的内容过大（") +
                                            byteLimitText(m_config.maxAnswerBytes) + QStringLiteral("），已停止接收")));
    }
    if (!finished) {
        // waitForFinished leaves the reply running after a timeout, so it is stopped here.
        reply->abort();
        throwApiError(ApiException::network(QStringLiteral("请求超时")));
    }

    // No status means no response headers came. A refused connection has Qt error 1 and ends below
    // as a transport failure; a 404 has error 203 and goes on to have its body parsed.
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int error = static_cast<int>(reply->error());
    // Network-layer, proxy and protocol errors mean no whole answer arrived; content and server
    // errors (4xx/5xx) still carry one.
    const bool transportFailure =
        !statusAttribute.isValid() || (error > 0 && error < 200) || (error >= 300 && error < 400);
    if (transportFailure) {
        throwApiError(ApiException::network(QStringLiteral("网络异常: ") + reply->errorString()));
    }
    const int status = statusAttribute.toInt();
    const bool success = status >= 200 && status <= 299;
    // Taken only now that the reply has finished, because take() also drains the bytes no
    // readyRead was sent for.
    const QByteArray bytes = answerBytes.take();

    std::optional<Json> parsed;
    QString parseError;
    try {
        // Strict: invalid UTF-8 and an empty body are parse failures.
        parsed = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception& e) {
        parseError = parseFailureText(e.what());
    }
    if (!parsed) {
        if (success) {
            throwApiError(ApiException::network(QStringLiteral("响应解析失败: ") + parseError));
        }
        debugLog(QStringLiteral("[UniCloudClient] ") + statusText(status) + u' ' + actionPath);
        throwApiError(ApiException::network(statusText(status), status));
    }
    const bool isObject = parsed->is_object();

    if (!success) {
        // A failing code in the body tells more than the HTTP status, so it wins. A 500 with code
        // 0, or with no code, falls through and is reported as "HTTP 500".
        if (isObject && !isSuccessCode(normalizeCode(member(*parsed, "code")))) {
            throwApiError(co_await businessError(*parsed, status, options.authPolicy));
        }
        // A 403 whose JSON holds no failing code is given code 403, so that it too passes through
        // the sign-out check in businessError.
        if (status == 403) {
            const std::optional<QString> msg = isObject ? messageOf(*parsed) : std::nullopt;
            const Json denied = {{"code", 403}, {"msg", toStd(msg.value_or(QStringLiteral("登录已失效，请重新登录")))}};
            throwApiError(co_await businessError(denied, status, options.authPolicy));
        }
        debugLog(QStringLiteral("[UniCloudClient] ") + statusText(status) + u' ' + actionPath);
        throwApiError(ApiException::network(statusText(status), status));
    }
    if (!isObject) {
        throwApiError(ApiException::network(QStringLiteral("响应解析失败: JSON 顶层不是对象")));
    }

    if (options.authPolicy != RequestAuthPolicy::none) {
        // Done before the code is checked: a renewed token is kept even when the answer is a
        // business failure, and a token-invalid answer still clears it afterwards.
        if (const std::optional<QString> renewed = renewedToken(*parsed)) {
            // Read again because the stored token may have changed while the request was under
            // way; an equal one is not written twice.
            const std::optional<QString> current = co_await m_tokens.read();
            if (current != renewed) {
                co_await m_tokens.save(*renewed);
            }
        }
    }

    const Json code = normalizeCode(member(*parsed, "code"));
    debugLog(QStringLiteral("[UniCloudClient] code=") + jsonToText(code) + u' ' + actionPath);
    if (!isSuccessCode(code)) {
        throwApiError(co_await businessError(*parsed, status, options.authPolicy));
    }
    // `*parsed` is not moved implicitly, so without std::move the whole answer would be copied.
    co_return std::move(*parsed);
}

} // namespace tamora
