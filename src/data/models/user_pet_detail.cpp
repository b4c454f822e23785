#include "data/models/user_pet_detail.h"

#include "base/errors.h"
#include "data/models/cloud_json.h"

namespace tamora {

namespace {
// Trimmed text of the first key whose value is not blank and not "null".
std::optional<QString> firstString(const Json& map, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const Json* v = member(map, key);
        if (!v || v->is_null()) continue;
        const QString text = jsonToText(*v).trimmed();
        if (!text.isEmpty() && text != u"null") return text;
    }
    return std::nullopt;
}

[[noreturn]] void missingKey() {
    throw FormatException(QStringLiteral("宠物动作缺少 key"));
}
} // namespace

PetAction PetAction::fromJson(const Json& map) {
    PetAction a;
    const auto key = firstString(map, {"key", "actionKey", "name"});
    if (!key) missingKey();
    a.key = *key;
    a.url = firstString(map, {"url", "downloadUrl", "fileUrl"});
    a.fileName = firstString(map, {"fileName", "filename", "name"});
    if (const Json* size = member(map, "size"); size && !size->is_null()) a.size = intValue(size);
    const Json* expires = member(map, "expiresAt");
    if (!expires || expires->is_null()) expires = member(map, "urlExpiresAt");
    a.expiresAt = intValue(expires);
    return a;
}

qint64 UserPetDetail::acquiredAt() const {
    for (const char* key : {"acquiredAt", "completedAt", "claimedAt", "createdAt"}) {
        if (const Json* v = member(raw, key); v && !v->is_null()) return intValue(v);
    }
    return 0;
}

UserPetDetail UserPetDetail::fromEnvelope(const Json& body, const SelectedPetRef& requested) {
    const Json& payload = payloadOf(body);
    const Json* entityObject = firstObject(payload, {"item", "detail"});
    const Json& entity = entityObject ? *entityObject : payload;
    static const Json empty = Json::object();
    const Json* profileObject = firstObject(entity, {"profile", "pet"});
    const Json& profile = profileObject ? *profileObject : empty;
    auto read = [&](std::initializer_list<const char*> keys) {
        if (auto v = firstString(entity, keys)) return v;
        return firstString(profile, keys);
    };

    UserPetDetail d;
    d.raw = entity;
    d.ref = requested;
    d.ref.petId = read({"petId", "id", "_id"}).value_or(requested.petId);
    const auto source = firstString(entity, {"sourceType"});
    d.ref.sourceType = source ? petSourceTypeFromApi(source) : requested.sourceType;
    if (d.ref.sourceType == PetSourceType::claimed) {
        if (auto id = firstString(entity, {"claimId"})) d.ref.claimId = id;
        d.ref.orderId.reset();
    } else {
        if (auto id = firstString(entity, {"orderId"})) d.ref.orderId = id;
        d.ref.claimId.reset();
    }
    d.name = read({"name", "petName"}).value_or(d.name);
    d.species = read({"species", "category"}).value_or(d.species);
    d.age = read({"age"}).value_or(QString());
    d.personality = read({"personality", "temperament"}).value_or(QString());
    d.version = petVersionFromName(read({"version"}).value_or(QString()));
    if (const Json* s = firstObject(entity, {"stats"})) d.stats = *s;
    if (const Json* l = firstObject(entity, {"leveling"})) d.leveling = *l;

    const Json* actions = member(entity, "actions");
    if (!actions || actions->is_null()) actions = member(entity, "artifacts");
    auto add = [&](const Json& value) {
        try {
            d.actions.append(PetAction::fromJson(value));
        } catch (const FormatException&) {
            // A malformed action is left out; the readiness check reports the gap.
        }
    };
    if (actions && actions->is_array()) {
        for (const Json& a : *actions) {
            if (a.is_object()) add(a);
        }
    } else if (actions && actions->is_object()) {
        for (const auto& [name, value] : actions->items()) {
            if (!value.is_object()) continue;
            Json copy = value;
            if (!copy.contains("key")) copy["key"] = name;
            add(copy);
        }
    }
    return d;
}

} // namespace tamora
