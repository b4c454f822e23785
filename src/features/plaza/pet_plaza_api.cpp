/*
 * Turns each plaza operation into one cloud call: builds a JSON body, awaits the client, and hands
 * the answer to the model type's own parser. Nothing is remembered between calls, and a failing
 * call or parser reaches the caller as an exception through the awaited task.
 */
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

QCoro::Task<PlazaDetail> PetPlazaApi::getDetail(QString id) {
    Json data = Json::object();
    data["id"] = toStd(id);
    const Json answer = co_await m_cloud.call(QStringLiteral("pet/kh/plaza/detail"), RequestAuthPolicy::required, data);
    co_return PlazaDetail::fromEnvelope(answer);
}

QCoro::Task<ClaimStatus> PetPlazaApi::getClaimStatus() {
    const Json answer =
        co_await m_cloud.call(QStringLiteral("pet/kh/plaza/claimStatus"), RequestAuthPolicy::required, Json::object());
    co_return ClaimStatus::fromEnvelope(answer);
}

QCoro::Task<ClaimResult> PetPlazaApi::claim(QString id, ClaimCategory category) {
    Json data = Json::object();
    data["id"] = toStd(id);
    const Json answer = co_await m_cloud.call(QStringLiteral("pet/kh/plaza/claim"), RequestAuthPolicy::required, data);
    // The parser uses id and category only where the answer gives none, so an answer naming
    // another item still shows up in PlazaClaimController::claim().
    co_return ClaimResult::fromEnvelope(answer, category, id);
}

PetPlazaApi petPlazaApiProvider() {
    return PetPlazaApi(UniCloudClient::instance());
}

} // namespace tamora
