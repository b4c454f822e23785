/*
 * Converts the pet enums to and from their names, and supplies labels and prices. Category and
 * version data sit in tables with one row per enum value, found by the value's number. Reading a
 * text never fails: what is not recognised becomes a default.
 */
#include "data/models/pet_enums.h"

#include <array>

namespace tamora {

namespace {
struct CategoryRow {
    PetCategory value;
    const char* name;
    const char* label;
};
// Rows must stand in the enum's order (dog 0, cat 1, other 2), because row() indexes by number and
// does not compare `value`. A swapped pair would silently exchange names and labels.
constexpr std::array<CategoryRow, 3> kCategories{{
    {PetCategory::dog, "dog", "狗狗"},
    {PetCategory::cat, "cat", "猫咪"},
    {PetCategory::other, "other", "其他小宠"},
}};

struct VersionRow {
    PetVersion value;
    const char* name;
    const char* label;
    double price;
};
// The same order rule holds here. The `value` field serves petVersionFromName, which searches by
// name instead of indexing.
constexpr std::array<VersionRow, 3> kVersions{{
    {PetVersion::common, "common", "通用版", 9.9},
    {PetVersion::standard, "standard", "标准版", 28},
    {PetVersion::pro, "pro", "高级Pro版", 99},
}};

const CategoryRow& row(PetCategory c) {
    return kCategories[static_cast<std::size_t>(c)];
}
const VersionRow& row(PetVersion v) {
    return kVersions[static_cast<std::size_t>(v)];
}
} // namespace

QString petCategoryName(PetCategory category) {
    return QString::fromLatin1(row(category).name);
}
QString petCategoryLabel(PetCategory category) {
    // Labels hold Chinese text and need UTF-8 decoding; the names are plain ASCII, for which
    // Latin-1 is enough.
    return QString::fromUtf8(row(category).label);
}
PetCategory petCategoryFromName(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == u"cat") {
        return PetCategory::cat;
    }
    if (t == u"dog") {
        return PetCategory::dog;
    }
    return PetCategory::other;
}

QString petVersionName(PetVersion version) {
    return QString::fromLatin1(row(version).name);
}
QString petVersionLabel(PetVersion version) {
    return QString::fromUtf8(row(version).label);
}
double petVersionPrice(PetVersion version) {
    return row(version).price;
}
PetVersion petVersionFromName(const QString& text) {
    for (const auto& r : kVersions) {
        // Nothing is normalised, unlike for categories: "Pro" or " pro" matches no row and reads
        // as standard.
        if (text == QLatin1String(r.name)) {
            return r.value;
        }
    }
    return PetVersion::standard;
}

QString petSourceTypeApiValue(PetSourceType type) {
    return type == PetSourceType::claimed ? QStringLiteral("claimed") : QStringLiteral("generated");
}

PetSourceType petSourceTypeFromApi(const std::optional<QString>& value) {
    if (!value) {
        return PetSourceType::generated;
    }
    // Case and hyphens are evened out first, so "Plaza-Claim" becomes "plaza_claim" and counts as
    // claimed. Four spellings are read, but only "claimed" is written back.
    const QString t = value->trimmed().toLower().replace(u'-', u'_');
    if (t == u"claim" || t == u"claimed" || t == u"plaza" || t == u"plaza_claim") {
        return PetSourceType::claimed;
    }
    return PetSourceType::generated;
}

} // namespace tamora
