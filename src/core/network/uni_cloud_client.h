#pragma once

#include "base/json.h"
#include "core/network/api_exception.h"
#include "core/network/auth_token_store.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tamora {

class PreferenceStore;
class SecretStore;

// How a call treats the login token.
enum class RequestAuthPolicy {
    none,     // never sent; failures never sign the user out
    optional, // sent when stored
    required, // must be stored, else the call fails locally with AuthRequiredException
};

struct CloudCallOptions {
    RequestAuthPolicy authPolicy = RequestAuthPolicy::optional;
    // The request's "data" object; "{}" is sent when absent.
    std::optional<Json> data;
};

struct CloudClientConfig {
    QString baseUrl;
    QString appId;
    // Covers sending the request and reading the whole answer.
    std::chrono::milliseconds timeout = std::chrono::seconds(20);
    // A longer answer is given up as it arrives (a network error), never held whole.
    qint64 maxAnswerBytes = 4LL << 20;
};

// The one client of the cloud function router: every call is a JSON POST to
// "<base>/<action path>" answered by a JSON object with a "code". Failures are ApiException only.
class UniCloudClient final : public QObject {
    Q_OBJECT
public:
    using AuthFailureHandler = std::function<void(const ApiException&)>;

    // The client owns the secret stores; the preference store must outlive it. `fileSecrets`
    // keeps the login token where `secrets` (the keychain) cannot be reached; without it the
    // token then lives in memory only.
    UniCloudClient(CloudClientConfig config, PreferenceStore& preferences, std::unique_ptr<SecretStore> secrets,
                   QObject* parent = nullptr, std::unique_ptr<SecretStore> fileSecrets = nullptr);
    ~UniCloudClient() override;

    // The process-wide client, made on first use from the deployment settings, the app's
    // preference file and the system keychain.
    static UniCloudClient& instance();
    // Replaces the process-wide client (nullptr restores the default). Tests only.
    static void setInstanceForTesting(UniCloudClient* client);

    // Returns the whole top-level answer object.
    QCoro::Task<Json> call(QString actionPath, CloudCallOptions options = {});
    // The same with positional arguments. Use this form inside coroutines: GCC 12 destroys a
    // braced temporary (`{.authPolicy = …}`) twice when it spans a co_await.
    QCoro::Task<Json> call(QString actionPath, RequestAuthPolicy authPolicy, std::optional<Json> data = std::nullopt) {
        CloudCallOptions options;
        options.authPolicy = authPolicy;
        options.data = std::move(data);
        return call(std::move(actionPath), std::move(options));
    }

    AuthTokenStore& tokenStore() { return m_tokens; }
    // Called after a token-invalid or permission-denied answer cleared the token. The latest
    // handler installed is the one called.
    void setOnAuthFailure(AuthFailureHandler handler) { m_onAuthFailure = std::move(handler); }
    const CloudClientConfig& config() const { return m_config; }

    // The normalised form of an answer's "code": null/absent -> 0, whole floats -> integers,
    // text -> its trimmed integer or the trimmed text.
    static Json normalizeCode(const Json* code);
    static bool isSuccessCode(const Json& normalized);

private:
    // The error an answer stands for; a token-invalid or permission-denied one clears the token
    // and tells the auth-failure handler first (unless the policy is `none`).
    QCoro::Task<ApiException> businessError(const Json& answer, int status, RequestAuthPolicy policy);

    CloudClientConfig m_config;
    QNetworkAccessManager* m_network;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<SecretStore> m_fileSecrets;
    AuthTokenStore m_tokens;
    AuthFailureHandler m_onAuthFailure;
};

} // namespace tamora
