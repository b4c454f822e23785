#pragma once

#include "core/network/login_token_source.h"
#include "core/network/uni_cloud_client.h"

namespace tamora {

// The signed-in state of the app: the token in the cloud client's token store.
class CloudLoginTokenSource final : public LoginTokenSource {
public:
    QCoro::Task<std::optional<QString>> readToken() override {
        co_return co_await UniCloudClient::instance().tokenStore().read();
    }
};

} // namespace tamora
