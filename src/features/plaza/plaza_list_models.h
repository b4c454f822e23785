#pragma once

#include "base/json.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace tamora {

// The filter of the plaza list, in chip order.
enum class PlazaCategory { all, cat, dog, other };

inline constexpr std::array<PlazaCategory, 4> kPlazaCategories = {PlazaCategory::all, PlazaCategory::cat,
                                                                  PlazaCategory::dog, PlazaCategory::other};

// "all", "cat", "dog", "other".
QString plazaCategoryName(PlazaCategory category);
// The chip's label: "全部", "猫猫", "狗狗", "其他小宠".
QString plazaCategoryLabel(PlazaCategory category);
// The species text sent and received for the category; absent for `all`.
std::optional<QString> plazaCategoryWireText(PlazaCategory category);
// Whether an item of the raw category text belongs to `category`: trimmed and lower-cased, "cat"
// and "dog" are themselves and everything else (empty included) is other.
bool plazaCategoryMatches(PlazaCategory category, const QString& itemCategory);

// The Chinese label of a pet's raw category text ("cat" → "猫猫", unknown → "其他小宠"); empty
// stays empty and Chinese text is shown as it is.
QString petCategoryDisplayLabel(const QString& category);

// One published pet of the gallery.
struct PlazaListItem {
    QString id;
    QString name;
    QString category;
    QString age;
    QString personality;
    qint64 publishedAt = 0;
    std::optional<QString> coverUrl;
    qint64 coverExpiresAt = 0;

    // Fields are read from the row, then from its "pet" object. Throws FormatException
    // "广场列表记录缺少 id" when neither names an id.
    static PlazaListItem fromJson(const Json& row);

    // The cover address to load, absent when there is none worth loading (blank).
    std::optional<QString> usableCoverUrl() const;
    // A signed cover address that has run out at `nowMs` (no head-room).
    bool coverExpired(qint64 nowMs) const { return coverExpiresAt >= 1 && nowMs >= coverExpiresAt; }
    // The category label and the age joined by " · ", empty parts left out.
    QString subtitle() const;
    // "2026-03-07 发布" in local time; empty when no publishing time is known.
    QString publishedText() const;

    bool operator==(const PlazaListItem&) const = default;
};

// One page of the list as the server sent it.
struct PlazaPage {
    QList<PlazaListItem> items;
    int pageIndex = 0;
    qint64 total = 0;

    // `requestedIndex` stands in when the answer names no page. Throws FormatException when the
    // rows are not a list or a row has no id.
    static PlazaPage fromAnswer(const Json& answer, int requestedIndex);
};

struct PlazaListState {
    PlazaCategory category = PlazaCategory::all;
    // The loaded items that match the category, in first-seen order.
    QList<PlazaListItem> items;
    qint64 total = 0;
    int pageIndex = 0;
    bool loadedOnce = false;
    bool firstLoading = false;
    bool refreshing = false;
    bool loadingMore = false;
    bool lastPageFull = false;
    bool allLoaded = false;
    bool categoryIncomplete = false;
    std::optional<QString> error;
    std::optional<QString> appendError;
    double scrollOffset = 0.0;

    struct Changes {
        std::optional<PlazaCategory> category;
        std::optional<QList<PlazaListItem>> items;
        std::optional<qint64> total;
        std::optional<int> pageIndex;
        std::optional<bool> loadedOnce;
        std::optional<bool> firstLoading;
        std::optional<bool> refreshing;
        std::optional<bool> loadingMore;
        std::optional<bool> lastPageFull;
        std::optional<bool> allLoaded;
        std::optional<bool> categoryIncomplete;
        // Absent keeps the message; a present nullopt clears it.
        std::optional<std::optional<QString>> error;
        std::optional<std::optional<QString>> appendError;
        std::optional<double> scrollOffset;
    };
    PlazaListState copyWith(const Changes& changes) const;
    bool operator==(const PlazaListState&) const = default;
};

} // namespace tamora
