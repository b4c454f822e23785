/*
 * Turns the server's plaza list answers into value types and gives the texts shown for them.
 * PlazaPage::fromAnswer unwraps the payload and builds its items through PlazaListItem::fromJson,
 * whose exceptions pass straight through, so one object row without an id fails the whole page. An
 * item keeps its category text raw; the filter match and the display label each normalise it when
 * asked. Nothing here holds shared state: PlazaListState::copyWith works on a copy and leaves the
 * original as it was.
 */
#include "features/plaza/plaza_list_models.h"

#include "base/clock.h"
#include "base/errors.h"
#include "data/models/cloud_json.h"

namespace tamora {

namespace {
// One character in the range is enough, so "cat猫" counts as Chinese. The test runs on UTF-16
// units, so ideographs stored as surrogate pairs fall outside it.
bool hasChineseCharacter(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF) return true;
    }
    return false;
}

// A text field from the row's keys, else from the pet object's keys.
QString textOf(const Json& row, std::initializer_list<const char*> rowKeys, const Json& pet,
               std::initializer_list<const char*> petKeys, const QString& fallback = QString()) {
    // The row wins over the pet object; the fallback is used only when neither yields a text.
    if (std::optional<QString> v = firstString(row, rowKeys)) return *v;
    if (std::optional<QString> v = firstString(pet, petKeys)) return *v;
    return fallback;
}
} // namespace

QString plazaCategoryName(PlazaCategory category) {
    switch (category) {
    case PlazaCategory::all: return QStringLiteral("all");
    case PlazaCategory::cat: return QStringLiteral("cat");
    case PlazaCategory::dog: return QStringLiteral("dog");
    case PlazaCategory::other: return QStringLiteral("other");
    }
    // Reached only for a value outside the enumerators. With no default in the switch, compilers
    // can warn when a new category has no case.
    return QStringLiteral("all");
}

QString plazaCategoryLabel(PlazaCategory category) {
    switch (category) {
    case PlazaCategory::all: return QStringLiteral("全部");
    case PlazaCategory::cat: return QStringLiteral("猫猫");
    case PlazaCategory::dog: return QStringLiteral("狗狗");
    case PlazaCategory::other: return QStringLiteral("其他小宠");
    }
    return QStringLiteral("全部");
}

std::optional<QString> plazaCategoryWireText(PlazaCategory category) {
    // `all` is the lack of a filter, not a species. The other names double as wire text, so
    // renaming one in plazaCategoryName changes what is sent.
    if (category == PlazaCategory::all) return std::nullopt;
    return plazaCategoryName(category);
}

bool plazaCategoryMatches(PlazaCategory category, const QString& itemCategory) {
    if (category == PlazaCategory::all) return true;
    const QString c = itemCategory.trimmed().toLower();
    switch (category) {
    case PlazaCategory::cat: return c == u"cat";
    case PlazaCategory::dog: return c == u"dog";
    // `all` has already returned, so this is `other`: "rabbit" and an empty text match, " Cat "
    // does not.
    default: return c != u"cat" && c != u"dog";
    }
}

QString petCategoryDisplayLabel(const QString& category) {
    const QString trimmed = category.trimmed();
    // Chinese text leaves before the key lookup, which would otherwise turn it into the catch-all
    // label.
    if (trimmed.isEmpty() || hasChineseCharacter(trimmed)) return trimmed;
    // Hyphen and underscore spellings share one key: " Guinea-Pig " becomes "guinea_pig" and is
    // shown as "豚鼠".
    const QString key = trimmed.toLower().replace(u'-', u'_');
    if (key == u"cat" || key == u"feline") return QStringLiteral("猫猫");
    if (key == u"dog" || key == u"canine") return QStringLiteral("狗狗");
    if (key == u"rabbit") return QStringLiteral("兔兔");
    if (key == u"hamster") return QStringLiteral("仓鼠");
    if (key == u"guinea_pig") return QStringLiteral("豚鼠");
    if (key == u"bird") return QStringLiteral("鸟类");
    if (key == u"reptile") return QStringLiteral("爬宠");
    return QStringLiteral("其他小宠");
}

PlazaListItem PlazaListItem::fromJson(const Json& row) {
    const Json* petObject = firstObject(row, {"pet"});
    // An empty object stands in for a missing pet, so the lookups below need no null checks.
    const Json pet = petObject ? *petObject : Json::object();
    PlazaListItem item;
    std::optional<QString> id = firstString(row, {"id", "_id", "plazaId"});
    // The pet's id is only a substitute: a row that names its own id keeps it.
    if (!id) id = firstString(pet, {"id", "_id"});
    if (!id) throwFormatError(QStringLiteral("广场列表记录缺少 id"));
    item.id = *id;
    item.name = textOf(row, {"name", "petName"}, pet, {"name"}, QStringLiteral("未命名宠物"));
    item.category = textOf(row, {"category", "species"}, pet, {"category", "species"});
    item.age = textOf(row, {"age"}, pet, {"age"});
    item.personality = textOf(row, {"personality", "temperament"}, pet, {"personality", "temperament"});
    // Both times are looked up in the row alone; 0 or less counts as unknown in publishedText and
    // coverExpired.
    item.publishedAt = firstIntValue(row, {"publishedAt", "publishTime", "createdAt", "createTime"});
    item.coverUrl = firstString(row, {"coverUrl", "previewUrl", "thumbnailUrl", "avatarUrl"});
    if (!item.coverUrl) item.coverUrl = firstString(pet, {"coverUrl", "previewUrl", "thumbnailUrl", "avatarUrl"});
    item.coverExpiresAt = firstIntValue(row, {"coverExpiresAt", "previewExpiresAt", "expiresAt"});
    return item;
}

std::optional<QString> PlazaListItem::usableCoverUrl() const {
    // A blank address counts as none. The stored coverUrl stays untrimmed, so callers that load it
    // should go through here.
    if (!coverUrl || coverUrl->trimmed().isEmpty()) return std::nullopt;
    return coverUrl->trimmed();
}

QString PlazaListItem::subtitle() const {
    QStringList parts;
    const QString label = petCategoryDisplayLabel(category);
    // Joining only the non-empty parts avoids a stray separator: "cat" with age "2岁" gives "猫猫 ·
    // 2岁", without a category just "2岁".
    if (!label.isEmpty()) parts << label;
    if (!age.isEmpty()) parts << age;
    return parts.join(QStringLiteral(" · "));
}

QString PlazaListItem::publishedText() const {
    if (publishedAt <= 0) return {};
    return localDateText(publishedAt) + QStringLiteral(" 发布");
}

PlazaPage PlazaPage::fromAnswer(const Json& answer, int requestedIndex) {
    const Json& payload = payloadOf(answer);
    const Json* rows = member(payload, "items");
    // Only a missing or null "items" leads to "list"; an empty "items" array is taken as an empty
    // page.
    if (!rows || rows->is_null()) rows = member(payload, "list");
    PlazaPage page;
    if (rows && !rows->is_null()) {
        if (!rows->is_array()) throwFormatError(QStringLiteral("广场列表响应中的 items 不是数组"));
        page.items.reserve(static_cast<qsizetype>(rows->size()));
        for (const Json& row : *rows) {
            // Entries that are not objects are skipped, while an object without an id throws.
            if (row.is_object()) page.items.append(PlazaListItem::fromJson(row));
        }
    }
    const Json* index = member(payload, "pageIndex");
    if (!index || index->is_null()) index = member(payload, "page");
    page.pageIndex = (index && !index->is_null()) ? static_cast<int>(intValue(index)) : requestedIndex;
    const Json* total = member(payload, "total");
    // Without a total the converted items are counted: 50 rows of which 2 are not objects give 48.
    page.total = (total && !total->is_null()) ? intValue(total) : page.items.size();
    return page;
}

PlazaListState PlazaListState::copyWith(const Changes& c) const {
    PlazaListState next = *this;
    // Each test asks whether a change is present, not what it holds, so a present `false` does
    // switch a flag off. A field added to the state needs a line here and a member in Changes.
    if (c.category) next.category = *c.category;
    if (c.items) next.items = *c.items;
    if (c.total) next.total = *c.total;
    if (c.pageIndex) next.pageIndex = *c.pageIndex;
    if (c.loadedOnce) next.loadedOnce = *c.loadedOnce;
    if (c.firstLoading) next.firstLoading = *c.firstLoading;
    if (c.refreshing) next.refreshing = *c.refreshing;
    if (c.loadingMore) next.loadingMore = *c.loadingMore;
    if (c.lastPageFull) next.lastPageFull = *c.lastPageFull;
    if (c.allLoaded) next.allLoaded = *c.allLoaded;
    if (c.categoryIncomplete) next.categoryIncomplete = *c.categoryIncomplete;
    if (c.error) next.error = *c.error;
    if (c.appendError) next.appendError = *c.appendError;
    if (c.scrollOffset) next.scrollOffset = *c.scrollOffset;
    return next;
}

} // namespace tamora
