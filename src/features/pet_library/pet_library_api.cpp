/*
 * Sends the list and rename calls of the pet library and turns their answers into typed values,
 * while detail requests are handed on to requestPetDetail. The list parser and storedName both
 * start from payloadOf before they look for fields.
 */
#include "features/pet_library/pet_library_api.h"

#include "base/errors.h"
#include "core/network/uni_cloud_client.h"
#include "data/models/cloud_json.h"
#include "features/pet/pet_detail_request.h"

namespace tamora {

namespace {
[[noreturn]] void failBlankName() {
    throw ArgumentError(QStringLiteral("name"), QStringLiteral("宠物名字不能为空"));
}

// Prefers the name in the answer, read from its "pet" object if there is one and else from the
// payload; without one, the name just sent is returned.
QString storedName(const Json& answer, const QString& sent) {
    const Json& payload = payloadOf(answer);
    const Json* pet = firstObject(payload, {"pet"});
    return firstString(pet ? *pet : payload, {"name", "petName"}).value_or(sent);
}
} // namespace

QList<UserPetListItem> petLibraryItemsFromAnswer(const Json& answer) {
    const Json& payload = payloadOf(answer);
    const Json* rows = member(payload, "items");
    // A missing or null "items" gives way to "list"; if that is missing or null too, the result is
    // an empty list, not an error.
    if (!rows || rows->is_null()) rows = member(payload, "list");
    QList<UserPetListItem> items;
    if (!rows || rows->is_null()) return items;
    if (!rows->is_array()) throwFormatError(QStringLiteral("宠物列表响应中的 items 不是数组"));
    for (const Json& row : *rows) {
        if (!row.is_object() || isShareClaimRow(row)) continue;
        items.append(UserPetListItem::fromJson(row));
    }
    return items;
}

QCoro::Task<QList<UserPetListItem>> PetLibraryApi::getList() {
    const Json answer = co_await m_cloud.call(QStringLiteral("pet/kh/pet/list"), RequestAuthPolicy::required, Json::object());
    co_return petLibraryItemsFromAnswer(answer);
}

QCoro::Task<UserPetDetail> PetLibraryApi::getDetail(SelectedPetRef ref) {
    return requestPetDetail(m_cloud, std::move(ref));
}

QCoro::Task<QString> PetLibraryApi::renamePet(SelectedPetRef ref, QString name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) failBlankName();
    Json data = Json::object();
    data["petId"] = toStd(ref.petId);
    data["sourceType"] = toStd(petSourceTypeApiValue(ref.sourceType));
    // The source type decides which id goes along: a generated pet never sends its claim id, and
    // other pets never send an order id.
    if (ref.sourceType == PetSourceType::generated) {
        if (ref.orderId) data["orderId"] = toStd(*ref.orderId);
    } else if (ref.claimId) {
        data["claimId"] = toStd(*ref.claimId);
    }
    data["name"] = toStd(trimmed);
    const Json answer = co_await m_cloud.call(QStringLiteral("pet/kh/pet/rename"), RequestAuthPolicy::required, data);
    co_return storedName(answer, trimmed);
}

PetLibraryApi petLibraryApiProvider() {
    return PetLibraryApi(UniCloudClient::instance());
}

} // namespace tamora
