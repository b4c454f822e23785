#include "features/plaza/pet_plaza_api.h"

#include "core/network/uni_cloud_client.h"

namespace tamora {

QCoro::Task<PlazaPage> PetPlazaApi::getList(int pageIndex) {
    Json data = Json::object();
    data["pageIndex"] = pageIndex;
    data["pageSize"] = kPageSize;
    const Json answer = co_await m_cloud.call(QStringLiteral("pet/pub/plaza/list"), RequestAuthPolicy::none, data);
    co_return PlazaPage::fromAnswer(answer, pageIndex);
}

PetPlazaApi petPlazaApiProvider() {
    return PetPlazaApi(UniCloudClient::instance());
}

} // namespace tamora
