/*
 * Builds a pet's detail from a server answer laid over the reference that was asked for.
 * fromEnvelope locates the entity in the payload, reads descriptive fields from the entity before
 * its profile, and starts from the requested reference so that gaps in the answer can keep its
 * values. The entity is also stored raw, because acquiredAt looks up its time there when called.
 * Actions are parsed one by one, so a malformed one does not fail the detail.
 */
#include "data/models/user_pet_detail.h"

#include "base/errors.h"
#include "data/models/cloud_json.h"

#include <QUrl>

namespace tamora {

PetAction PetAction::fromJson(const Json& map) {
    PetAction a;
    const auto key = firstString(map, {"key", "actionKey", "name"});
    if (!key) throwFormatError(QStringLiteral("宠物动作缺少 key"));
    a.key = *key;
    a.label = actionDisplayLabel(a.key, firstString(map, {"label", "title", "displayName"}));
    // Strict mode refuses malformed addresses that the default tolerant mode would try to correct.
    // A refused address leaves the action in place without a url.
    if (auto url = firstString(map, {"url", "downloadUrl", "fileUrl"}); url && QUrl(*url, QUrl::StrictMode).isValid()) {
        a.url = url;
    }
    a.fileName = firstString(map, {"fileName", "filename", "name"});
    // Size stays empty when the server gives none, so it is distinguishable from 0.
    if (const Json* size = member(map, "size"); size && !size->is_null()) a.size = intValue(size);
    a.expiresAt = firstIntValue(map, {"expiresAt", "urlExpiresAt"});
    return a;
}

qint64 UserPetDetail::acquiredAt() const {
    return firstIntValue(raw, {"acquiredAt", "completedAt", "claimedAt", "createdAt"});
}

UserPetDetail UserPetDetail::fromEnvelope(const Json& body, const SelectedPetRef& requested) {
    const Json& payload = payloadOf(body);
    const Json* entityObject = firstObject(payload, {"item", "detail"});
    const Json& entity = entityObject ? *entityObject : payload;
    // A named object lets `profile` bind to either choice below without copying.
    static const Json empty = Json::object();
    const Json* profileObject = firstObject(entity, {"profile", "pet"});
    const Json& profile = profileObject ? *profileObject : empty;
    auto read = [&](std::initializer_list<const char*> keys) {
        if (auto v = firstString(entity, keys)) return v;
        return firstString(profile, keys);
    };

    UserPetDetail d;
    d.raw = entity;
    // Starting from the request means an id missing from the answer keeps the requested value.
    d.ref = requested;
    d.ref.petId = read({"petId", "id", "_id"}).value_or(requested.petId);
    const auto source = firstString(entity, {"sourceType"});
    d.ref.sourceType = source ? petSourceTypeFromApi(source) : requested.sourceType;
    if (d.ref.sourceType == PetSourceType::claimed) {
        if (auto id = firstString(entity, {"claimId"})) d.ref.claimId = id;
        // Clears the id of the other kind. SelectedPetRef::storageKey prefers the order id, so one
        // left on a claimed pet would produce the wrong key.
        d.ref.orderId.reset();
    } else {
        if (auto id = firstString(entity, {"orderId"})) d.ref.orderId = id;
        d.ref.claimId.reset();
    }
    // The struct's own initial value is the fallback, so the default name is written in one place.
    d.name = read({"name", "petName"}).value_or(d.name);
    d.species = read({"species", "category"}).value_or(d.species);
    d.breed = read({"breed"}).value_or(QString());
    d.age = read({"age"}).value_or(QString());
    d.personality = read({"personality", "temperament"}).value_or(QString());
    d.health = read({"health", "healthStatus"}).value_or(QString());
    d.version = petVersionFromName(read({"version"}).value_or(QString()));
    d.coverUrl = read({"coverUrl", "previewUrl", "avatarUrl"});
    d.coverExpiresAt = firstIntValue(entity, {"coverExpiresAt", "previewExpiresAt", "expiresAt"});
    if (profileObject) d.profile = profile;
    if (const Json* s = firstObject(entity, {"stats"})) d.stats = *s;
    if (const Json* l = firstObject(entity, {"leveling"})) d.leveling = *l;
    if (const Json* r = firstObject(entity, {"regeneration"})) d.regeneration = ActionRegenerationSummary::fromJson(*r);

    for (const Json& value : actionObjects(entity)) {
        try {
            d.actions.append(PetAction::fromJson(value));
        } catch (const FormatException&) {
            // A malformed action is left out; the readiness check reports the gap.
        }
    }
    for (const PetAction& action : d.actions) d.actionsByKey[action.key] = action;
    return d;
}

} // namespace tamora
