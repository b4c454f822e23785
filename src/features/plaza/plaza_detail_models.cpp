/*
 * Turns the server's detail answer for one plaza pet into a PlazaDetail, and that into the
 * UserPetDetail the shared preview takes. fromEnvelope finds the entity in the payload, reads its
 * text fields with the nested profile as fallback, parses the clips through PlazaAction::fromJson
 * and keeps leftover members in extra. plazaPreviewDetail works from that result alone, so
 * whatever fromEnvelope drops is missing from the preview too.
 */
#include "features/plaza/plaza_detail_models.h"

#include "base/errors.h"
#include "data/models/cloud_json.h"

#include <QUrl>

#include <set>
#include <string>

namespace tamora {

namespace {
// Members kept out of extra. The match is exact and case-sensitive, so a key newly read in
// fromEnvelope belongs here too, or its value turns up a second time in extra.
const std::set<std::string>& knownEntityKeys() {
    static const std::set<std::string> keys = {
        "id", "_id", "plazaId", "name", "petName", "species", "category", "breed", "age", "personality",
        "temperament", "health", "healthStatus", "coverUrl", "previewUrl", "thumbnailUrl", "avatarUrl",
        "coverExpiresAt", "previewExpiresAt", "expiresAt", "profile", "pet", "stats", "leveling", "actions",
        "artifacts"};
    return keys;
}
} // namespace

// Folding case and underscores lets one entry cover several spellings: "user_id", "userId" and
// "USERID" all become "userid". The whole name must match, so "petName" is not caught.
bool isPrivatePlazaKey(const QString& key) {
    const QString folded = key.toLower().remove(u'_');
    return folded == u"uid" || folded == u"userid" || folded == u"petid" || folded == u"orderid" ||
           folded == u"objectkey" || folded == u"sourceuid";
}

PlazaAction PlazaAction::fromJson(const Json& map) {
    const auto key = firstString(map, {"key", "actionKey", "name"});
    const auto url = firstString(map, {"url", "videoUrl", "signedUrl"});
    if (!key || !url) throwFormatError(QStringLiteral("广场动作缺少 key 或 url"));
    PlazaAction a;
    a.key = *key;
    a.label = actionDisplayLabel(a.key, firstString(map, {"label", "title", "displayName"}));
    a.url = *url;
    a.expiresAt = firstIntValue(map, {"expiresAt", "urlExpiresAt"});
    a.raw = map;
    return a;
}

PlazaDetail PlazaDetail::fromEnvelope(const Json& body) {
    const Json& payload = payloadOf(body);
    const Json* entityObject = firstObject(payload, {"item", "detail"});
    const Json& entity = entityObject ? *entityObject : payload;
    // Static because profile is a reference: it needs an object to refer to when the entity has no
    // profile.
    static const Json empty = Json::object();
    const Json* profileObject = firstObject(entity, {"profile", "pet"});
    const Json& profile = profileObject ? *profileObject : empty;
    // All the keys are tried on the entity before any on the profile: category "cat" on the entity
    // wins over species "dog" in the profile.
    auto read = [&](std::initializer_list<const char*> keys) {
        if (auto v = firstString(entity, keys)) return v;
        return firstString(profile, keys);
    };

    PlazaDetail d;
    const auto id = firstString(entity, {"id", "_id", "plazaId"});
    if (!id) throwFormatError(QStringLiteral("广场详情缺少 id"));
    d.id = *id;
    d.name = read({"name", "petName"}).value_or(d.name);
    d.species = read({"species", "category"}).value_or(QString());
    d.breed = read({"breed"}).value_or(QString());
    d.age = read({"age"}).value_or(QString());
    d.personality = read({"personality", "temperament"}).value_or(QString());
    d.health = read({"health", "healthStatus"}).value_or(QString());
    d.coverUrl = read({"coverUrl", "previewUrl", "thumbnailUrl", "avatarUrl"});
    d.coverExpiresAt = firstIntValue(entity, {"coverExpiresAt", "previewExpiresAt", "expiresAt"});
    if (profileObject) d.profile = profile;
    if (const Json* s = firstObject(entity, {"stats"})) d.stats = *s;
    if (const Json* l = firstObject(entity, {"leveling"})) d.leveling = *l;

    for (const Json& value : actionObjects(entity)) {
        try {
            d.actions.append(PlazaAction::fromJson(value));
        } catch (const FormatException&) {
            // A clip without a key or address cannot be shown; the stage keeps the cover.
        }
    }
    for (const PlazaAction& action : d.actions) d.actionsByKey[action.key] = action;

    if (entity.is_object()) {
        for (const auto& [key, value] : entity.items()) {
            if (knownEntityKeys().count(key) || isPrivatePlazaKey(toQString(key))) continue;
            d.extra[key] = value;
        }
    }
    return d;
}

UserPetDetail plazaPreviewDetail(const PlazaDetail& detail) {
    UserPetDetail d;
    d.ref.sourceType = PetSourceType::claimed;
    d.ref.petId = detail.id;
    d.ref.claimId = QStringLiteral("preview:") + detail.id;
    d.name = detail.name;
    d.species = detail.species;
    d.breed = detail.breed;
    d.age = detail.age;
    d.personality = detail.personality;
    d.health = detail.health;
    d.version = PetVersion::standard;
    d.coverUrl = detail.coverUrl;
    d.coverExpiresAt = detail.coverExpiresAt;
    d.profile = detail.profile;
    d.stats = detail.stats;
    d.leveling = detail.leveling;
    for (const PlazaAction& a : detail.actions) {
        PetAction action;
        action.key = a.key;
        action.label = a.label;
        // A clip whose address QUrl cannot parse stays in the list with its key and label, but its
        // url is left unset.
        if (QUrl(a.url, QUrl::TolerantMode).isValid()) action.url = a.url;
        action.expiresAt = a.expiresAt;
        d.actions.append(action);
    }
    for (const PetAction& action : d.actions) d.actionsByKey[action.key] = action;
    // Only the filtered leftovers go in, not the whole answer, so entity members that
    // isPrivatePlazaKey catches stay out of raw.
    d.raw = detail.extra;
    return d;
}

} // namespace tamora
