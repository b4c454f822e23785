#pragma once

#include "base/json.h"
#include "data/models/user_pet_detail.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace tamora {

// One action clip of a published pet.
struct PlazaAction {
    QString key;
    // Always Chinese (actionDisplayLabel).
    QString label;
    QString url;
    qint64 expiresAt = 0;
    Json raw = Json::object();

    // Throws FormatException("广场动作缺少 key 或 url").
    static PlazaAction fromJson(const Json& map);
    bool operator==(const PlazaAction&) const = default;
};

// One published pet of the plaza as "pet/kh/plaza/detail" returns it.
struct PlazaDetail {
    QString id;
    QString name = QStringLiteral("未命名宠物");
    QString species;
    QString breed;
    QString age;
    QString personality;
    QString health;
    std::optional<QString> coverUrl;
    qint64 coverExpiresAt = 0;
    Json profile = Json::object();
    Json stats = Json::object();
    Json leveling = Json::object();
    QList<PlazaAction> actions;
    // Built from `actions`: a later action with the same key replaces the earlier one.
    std::map<QString, PlazaAction> actionsByKey;
    // The entity's other members, without the publisher's and the server's private ids.
    Json extra = Json::object();

    // Throws FormatException("广场详情缺少 id") when the entity has no id. Actions that cannot be
    // read (no key or no address) are left out.
    static PlazaDetail fromEnvelope(const Json& body);
    bool operator==(const PlazaDetail&) const = default;
};

// True for member names that belong to the publisher or the server (user, pet, order ids, object
// keys) and must not travel into what the app shows or keeps.
bool isPrivatePlazaKey(const QString& key);

// The detail as the shared pet preview shows it: a placeholder claimed reference
// ("preview:<plaza id>", never sent to the server), the standard version, the published clips.
UserPetDetail plazaPreviewDetail(const PlazaDetail& detail);

} // namespace tamora
