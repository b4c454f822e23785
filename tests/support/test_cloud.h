#pragma once

#include "core/network/uni_cloud_client.h"
#include "support/fake_secret_store.h"
#include "support/http_fixture.h"
#include "support/temp_prefs.h"

#include <chrono>
#include <memory>

namespace tamora::test {

// A cloud client talking to a local HttpFixture, with a fake keychain and a temporary preference
// file, installed as the process-wide client while it lives.
class TestCloud final {
public:
    explicit TestCloud(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto secrets = std::make_unique<FakeSecretStore>();
        m_secrets = secrets.get();
        m_client = std::make_unique<UniCloudClient>(CloudClientConfig{http.baseUrl(), QStringLiteral("test-app"), timeout},
                                                    prefs.store(), std::move(secrets));
        UniCloudClient::setInstanceForTesting(m_client.get());
    }
    ~TestCloud() { UniCloudClient::setInstanceForTesting(nullptr); }
    TestCloud(const TestCloud&) = delete;
    TestCloud& operator=(const TestCloud&) = delete;

    UniCloudClient& client() { return *m_client; }
    FakeSecretStore& secrets() { return *m_secrets; }
    // "/http/router/<action>", the path the fixture sees for an action.
    static QByteArray path(const char* action) { return QByteArray("/http/router/") + action; }

    TempPrefs prefs;
    HttpFixture http;

private:
    FakeSecretStore* m_secrets = nullptr;
    std::unique_ptr<UniCloudClient> m_client;
};

} // namespace tamora::test
