/*
 * Asks the cloud for one pet's detail and reads the answer; the order id is sent only for a
 * generated pet whose reference holds one.
 */
#include "features/pet/pet_detail_request.h"

#include "core/network/uni_cloud_client.h"

namespace tamora {

QCoro::Task<UserPetDetail> requestPetDetail(UniCloudClient& cloud, SelectedPetRef ref) {
    Json data = Json::object();
    data["petId"] = toStd(ref.petId);
    if (ref.sourceType == PetSourceType::generated && ref.orderId) data["orderId"] = toStd(*ref.orderId);
    const Json answer = co_await cloud.call(QStringLiteral("pet/kh/pet/detail"), RequestAuthPolicy::required, data);
    co_return UserPetDetail::fromEnvelope(answer, ref);
}

} // namespace tamora
