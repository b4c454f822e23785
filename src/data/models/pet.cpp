/*
 * Copies a pet with changes and carries it to and from JSON. Reading is strict about the required
 * texts and the kind of each optional container, but lenient about list items and map values,
 * which are converted to text. An absent avatar is written as null, which reading takes as not
 * given, so it survives the round trip. An error is thrown before a Pet is returned, so callers
 * never receive a half-read one.
 */
#include "data/models/pet.h"

#include "base/errors.h"

namespace tamora {

// An absent change means "keep", so an empty text or list is a real new value. For the same
// reason, a change cannot turn a set avatarPath back to absent.
Pet Pet::copyWith(const Changes& c) const {
    Pet p = *this;
    if (c.name) p.name = *c.name;
    if (c.category) p.category = *c.category;
    if (c.age) p.age = *c.age;
    if (c.personality) p.personality = *c.personality;
    if (c.version) p.version = *c.version;
    if (c.acquiredAt) p.acquiredAt = *c.acquiredAt;
    if (c.avatarPath) p.avatarPath = *c.avatarPath;
    if (c.uploadedImagePaths) p.uploadedImagePaths = *c.uploadedImagePaths;
    if (c.generatedAssetPaths) p.generatedAssetPaths = *c.generatedAssetPaths;
    return p;
}

Json Pet::toJson() const {
    Json j = Json::object();
    j["id"] = toStd(id);
    j["name"] = toStd(name);
    j["category"] = toStd(petCategoryName(category));
    j["age"] = toStd(age);
    j["personality"] = toStd(personality);
    j["version"] = toStd(petVersionName(version));
    j["acquiredAt"] = acquiredAt;
    // Both branches are wrapped in Json because the conditional operator needs one common type.
    j["avatarPath"] = avatarPath ? Json(toStd(*avatarPath)) : Json(nullptr);
    Json images = Json::array();
    for (const QString& path : uploadedImagePaths) {
        images.push_back(toStd(path));
    }
    j["uploadedImagePaths"] = std::move(images);
    Json assets = Json::object();
    for (const auto& [key, path] : generatedAssetPaths) {
        assets[toStd(key)] = toStd(path);
    }
    j["generatedAssetPaths"] = std::move(assets);
    return j;
}

namespace {
// Null fails like a missing field, while an empty text is accepted.
QString requiredString(const Json& json, const char* key) {
    const Json* v = member(json, key);
    if (!v || !v->is_string()) {
        throw FormatException(QStringLiteral("宠物数据字段 %1 不是文本").arg(QLatin1String(key)));
    }
    return toQString(v->get_ref<const std::string&>());
}

// Missing and null both count as "not given".
const Json* given(const Json& json, const char* key) {
    const Json* v = member(json, key);
    return (v && !v->is_null()) ? v : nullptr;
}
} // namespace

Pet Pet::fromJson(const Json& json) {
    if (!json.is_object()) {
        throw FormatException(QStringLiteral("宠物数据不是对象"));
    }
    Pet p;
    p.id = requiredString(json, "id");
    p.name = requiredString(json, "name");
    const QString category = requiredString(json, "category");
    p.age = requiredString(json, "age");
    p.personality = requiredString(json, "personality");
    const QString version = requiredString(json, "version");
    // Only a missing or non-text value throws above; an unknown category becomes other and an
    // unknown version becomes standard.
    p.category = petCategoryFromName(category);
    p.version = petVersionFromName(version);

    // The first of the three times that is given wins: a null acquiredAt with completedAt 5 yields
    // 5, but an acquiredAt of 0 is kept. When none is given, intValue receives a null pointer.
    const Json* acquired = given(json, "acquiredAt");
    if (!acquired) acquired = given(json, "completedAt");
    if (!acquired) acquired = given(json, "createdAt");
    p.acquiredAt = intValue(acquired);

    if (const Json* avatar = given(json, "avatarPath")) {
        if (!avatar->is_string()) {
            throw FormatException(QStringLiteral("宠物数据字段 avatarPath 不是文本"));
        }
        p.avatarPath = toQString(avatar->get_ref<const std::string&>());
    }
    if (const Json* images = given(json, "uploadedImagePaths")) {
        if (!images->is_array()) {
            throw FormatException(QStringLiteral("宠物数据字段 uploadedImagePaths 不是列表"));
        }
        for (const Json& item : *images) {
            // Items are converted rather than checked, so a number in the list does not reject the
            // whole pet.
            p.uploadedImagePaths.append(jsonToText(item));
        }
    }
    if (const Json* assets = given(json, "generatedAssetPaths")) {
        if (!assets->is_object()) {
            throw FormatException(QStringLiteral("宠物数据字段 generatedAssetPaths 不是对象"));
        }
        for (auto it = assets->begin(); it != assets->end(); ++it) {
            p.generatedAssetPaths[toQString(it.key())] = jsonToText(it.value());
        }
    }
    return p;
}

} // namespace tamora
