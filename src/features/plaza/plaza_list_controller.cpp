/*
 * Keeps the merged gallery in memory and publishes a filtered view of it as state. Loads fetch a
 * page, merge it into m_allItems and then set the state; m_positionOf and m_pageOfItem must change
 * together with that list. refresh, loadMore and selectCategory each raise m_generation, and their
 * loads check it after every wait, so an overtaken load drops its page. A filtered category runs
 * on through loadRemainingPages until the list is complete, a request fails or the paging stalls.
 */
#include "features/plaza/plaza_list_controller.h"

#include "base/errors.h"
#include "core/app/app_scope.h"
#include "core/network/api_exception.h"
#include "core/network/uni_cloud_client.h"

#include <QPointer>

#include <cmath>
#include <optional>

namespace tamora {

namespace {
const QString kStalledPaging = QStringLiteral("广场分页数据未前进，请重试");

bool isFullPage(const PlazaPage& page) {
    return page.items.size() >= PetPlazaApi::kPageSize;
}
} // namespace

// Rethrows the stored exception to sort it by type. Bare class names such as "std::exception" tell
// a user nothing, so they, blank texts and exceptions of other types end in the general sentence.
QString plazaErrorMessage(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.message();
    } catch (const TamoraError& e) {
        return e.message();
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        if (!text.trimmed().isEmpty() && text != u"Exception" && text != u"std::exception") return text;
    } catch (...) {
    }
    return QStringLiteral("宠物广场暂时无法连接，请稍后重试");
}

PlazaListController::PlazaListController(PetPlazaApi api, QObject* parent)
    : StateNotifier<PlazaListState>(PlazaListState{}, parent), m_api(api) {}

// Keeps m_positionOf[id] equal to the item's index in m_allItems. With A and B held, a page of B
// and C overwrites index 1 and appends C at index 2. The page number is updated for known items as
// well, so refreshCover asks for the page that last delivered the item.
void PlazaListController::merge(const QList<PlazaListItem>& items, int pageIndex) {
    for (const PlazaListItem& item : items) {
        m_pageOfItem.insert(item.id, pageIndex);
        const auto known = m_positionOf.constFind(item.id);
        if (known != m_positionOf.cend()) {
            m_allItems[*known] = item;
        } else {
            m_positionOf.insert(item.id, m_allItems.size());
            m_allItems.append(item);
        }
    }
}

// Must run after merge, since it counts the merged list. With 50 items to a page, a page of 30
// ends the list; a full page ends it at 100 held of a total of 100, but not at 100 of 120.
bool PlazaListController::allLoadedAfter(const PlazaPage& page) const {
    // A short page ends the list; after a full one only the reported total can tell (a total of
    // 0 never does: the next page decides).
    if (!isFullPage(page)) return true;
    return page.total >= 1 && m_allItems.size() >= page.total;
}

QList<PlazaListItem> PlazaListController::visibleItems(PlazaCategory category) const {
    if (category == PlazaCategory::all) return m_allItems;
    QList<PlazaListItem> visible;
    for (const PlazaListItem& item : m_allItems) {
        if (plazaCategoryMatches(category, item.category)) visible.append(item);
    }
    return visible;
}

QCoro::Task<> PlazaListController::loadInitial() {
    if (state().loadedOnce || state().firstLoading) co_return;
    co_await refresh();
}

QCoro::Task<> PlazaListController::refresh() {
    QPointer<PlazaListController> self(this);
    // From here on, a load still waiting finds a newer number and gives up.
    const int generation = ++m_generation;
    const PlazaCategory category = state().category;
    const bool shown = !state().items.isEmpty();
    // An overtaken load returns without clearing its own flag, so loadingMore is cleared here.
    setState(state().copyWith({.firstLoading = !shown,
                               .refreshing = shown,
                               .loadingMore = false,
                               .error = std::optional<QString>(),
                               .appendError = std::optional<QString>()}));
    // The call runs on a copy held by the coroutine, so it does not depend on the controller
    // surviving the wait.
    PetPlazaApi api = m_api;
    std::optional<PlazaPage> page;
    QString failure;
    try {
        page = co_await api.getList(1);
    } catch (...) {
        failure = plazaErrorMessage(std::current_exception());
    }
    // self is tested first: stillCurrent reads members, which are gone if the controller was
    // destroyed during the wait.
    if (!self || !stillCurrent(generation, category)) co_return;
    if (!page) {
        // The items already shown stay. loadedOnce is set even now, so loadInitial will not try
        // again; refresh will.
        setState(state().copyWith({.loadedOnce = true,
                                   .firstLoading = false,
                                   .refreshing = false,
                                   .error = std::optional<QString>(failure)}));
        co_return;
    }
    // Cleared only once the new page is in hand, so a failed refresh loses nothing.
    m_allItems.clear();
    m_positionOf.clear();
    m_pageOfItem.clear();
    merge(page->items, 1);
    const bool allLoaded = allLoadedAfter(*page);
    const bool incomplete = category != PlazaCategory::all && !allLoaded;
    setState(state().copyWith({.items = visibleItems(category),
                               .total = page->total,
                               .pageIndex = page->pageIndex > 0 ? page->pageIndex : 1,
                               .loadedOnce = true,
                               .firstLoading = false,
                               .refreshing = false,
                               .lastPageFull = isFullPage(*page),
                               .allLoaded = allLoaded,
                               .categoryIncomplete = incomplete,
                               .error = std::optional<QString>()}));
    if (incomplete) co_await loadRemainingPages(generation, category);
}

// Expects the caller to have raised m_generation and set the category. Each page is published as
// it arrives, so matches appear step by step. The state's pageIndex moves only on success, so
// after a failure loadMore resumes at the page that failed.
QCoro::Task<> PlazaListController::loadRemainingPages(int generation, PlazaCategory category) {
    QPointer<PlazaListController> self(this);
    setState(state().copyWith({.loadingMore = true, .appendError = std::optional<QString>()}));
    PetPlazaApi api = m_api;
    int next = state().pageIndex + 1;
    QString failure;
    bool failed = false;
    while (!state().allLoaded) {
        std::optional<PlazaPage> page;
        try {
            page = co_await api.getList(next);
        } catch (...) {
            failure = plazaErrorMessage(std::current_exception());
        }
        if (!self || !stillCurrent(generation, category)) co_return;
        if (!page) {
            failed = true;
            break;
        }
        const qsizetype before = m_allItems.size();
        merge(page->items, next);
        // An answer may report a page further on: asked for 3 and told 5, the loop goes on with 6.
        // A lower number is ignored, so paging cannot run backwards.
        if (page->pageIndex >= next) next = page->pageIndex;
        const bool allLoaded = allLoadedAfter(*page);
        // allLoaded is tested first, because a last page may rightly add nothing new.
        if (!allLoaded && m_allItems.size() <= before) {
            // The server keeps sending what we have: stop instead of asking forever.
            failure = kStalledPaging;
            failed = true;
            break;
        }
        setState(state().copyWith({.items = visibleItems(category),
                                   .total = page->total,
                                   .pageIndex = next,
                                   .loadingMore = !allLoaded,
                                   .lastPageFull = isFullPage(*page),
                                   .allLoaded = allLoaded,
                                   .categoryIncomplete = !allLoaded,
                                   .appendError = std::optional<QString>()}));
        ++next;
    }
    if (failed) {
        setState(state().copyWith({.items = visibleItems(category),
                                   .loadingMore = false,
                                   .categoryIncomplete = true,
                                   .appendError = std::optional<QString>(failure)}));
        co_return;
    }
    setState(state().copyWith({.loadingMore = false, .categoryIncomplete = !state().allLoaded}));
}

QCoro::Task<> PlazaListController::loadMore() {
    const PlazaListState& s = state();
    // A second call would raise m_generation and so discard the page already on its way.
    if (s.loadingMore || s.refreshing) co_return;
    const PlazaCategory category = s.category;
    if (category == PlazaCategory::all) {
        if (s.allLoaded || !s.loadedOnce) co_return;
    } else if (!s.categoryIncomplete) {
        co_return;
    }
    const int generation = ++m_generation;
    if (category != PlazaCategory::all) {
        co_await loadRemainingPages(generation, category);
        co_return;
    }
    QPointer<PlazaListController> self(this);
    setState(state().copyWith({.loadingMore = true, .appendError = std::optional<QString>()}));
    const int requested = state().pageIndex + 1;
    PetPlazaApi api = m_api;
    std::optional<PlazaPage> page;
    QString failure;
    try {
        page = co_await api.getList(requested);
    } catch (...) {
        failure = plazaErrorMessage(std::current_exception());
    }
    if (!self || !stillCurrent(generation, category)) co_return;
    if (!page) {
        setState(state().copyWith({.loadingMore = false, .appendError = std::optional<QString>(failure)}));
        co_return;
    }
    merge(page->items, requested);
    const int current = state().pageIndex;
    // The page number grows by at least one: from 2, an answer of 0 or 2 gives 3, and an answer of
    // 4 gives 4. Otherwise the next call could ask for the same page again.
    setState(state().copyWith({.items = visibleItems(category),
                               .total = page->total,
                               .pageIndex = page->pageIndex > current ? page->pageIndex : current + 1,
                               .loadingMore = false,
                               .lastPageFull = isFullPage(*page),
                               .allLoaded = allLoadedAfter(*page),
                               .appendError = std::optional<QString>()}));
}

QCoro::Task<> PlazaListController::selectCategory(PlazaCategory category) {
    if (category == state().category) co_return;
    // The category check alone would let an old load through after a switch from cat to dog and
    // back.
    const int generation = ++m_generation;
    // Nothing to filter yet: the fresh state carries the choice into refresh, which reads the
    // category from there.
    if (!state().loadedOnce) {
        PlazaListState fresh;
        fresh.category = category;
        fresh.firstLoading = true;
        setState(fresh);
        co_await refresh();
        co_return;
    }
    const bool incomplete = category != PlazaCategory::all && !state().allLoaded;
    // Matching items already held show at once. loadingMore is set in the same update, which keeps
    // loadMore from starting a second run.
    setState(state().copyWith({.category = category,
                               .items = visibleItems(category),
                               .firstLoading = false,
                               .refreshing = false,
                               .loadingMore = incomplete,
                               .categoryIncomplete = incomplete,
                               .error = std::optional<QString>(),
                               .appendError = std::optional<QString>(),
                               .scrollOffset = 0.0}));
    if (incomplete) co_await loadRemainingPages(generation, category);
}

QCoro::Task<> PlazaListController::refreshCover(QString itemId) {
    const auto found = m_pageOfItem.constFind(itemId);
    if (found == m_pageOfItem.cend()) co_return;
    // Copied out, since the iterator may not outlive a merge during the wait.
    const int pageIndex = *found;
    const PlazaCategory category = state().category;
    // Keys look like "cat:3". The key is stored before the wait, so many stale covers from one
    // page cause one request; a failed attempt uses it up too.
    const QString key = plazaCategoryName(category) + u':' + QString::number(pageIndex);
    if (m_coverRefreshedPages.contains(key)) co_return;
    m_coverRefreshedPages.insert(key);
    QPointer<PlazaListController> self(this);
    PetPlazaApi api = m_api;
    std::optional<PlazaPage> page;
    try {
        page = co_await api.getList(pageIndex);
    } catch (...) {
        // A cover that stays stale keeps its placeholder; nothing to tell the user.
    }
    // Only the category is compared, not m_generation: renewing covers neither starts nor cancels
    // a paging load, and positions are looked up afresh below.
    if (!self || !page || state().category != category) co_return;
    // Items not held are skipped rather than appended, so the order and number of items stay as
    // they were.
    for (const PlazaListItem& fresh : page->items) {
        const auto known = m_positionOf.constFind(fresh.id);
        if (known != m_positionOf.cend()) m_allItems[*known] = fresh;
    }
    setState(state().copyWith({.items = visibleItems(category), .total = page->total}));
}

void PlazaListController::removeItem(const QString& itemId) {
    const auto known = m_positionOf.constFind(itemId);
    if (known == m_positionOf.cend()) return;
    m_allItems.removeAt(*known);
    m_pageOfItem.remove(itemId);
    // Every later item moves down by one, so the positions are rebuilt: removing index 0 of three
    // turns 1 and 2 into 0 and 1.
    m_positionOf.clear();
    for (qsizetype i = 0; i < m_allItems.size(); ++i) m_positionOf.insert(m_allItems[i].id, i);
    setState(state().copyWith({.items = visibleItems(state().category), .total = std::max<qint64>(0, state().total - 1)}));
}

void PlazaListController::saveScrollOffset(double offset) {
    // NaN would slip past both comparisons below and be stored, so it has to be stopped here.
    if (!std::isfinite(offset)) return;
    if (offset < 0) offset = 0;
    // Measured from the stored value, so small steps add up: with 100 stored, 100.3 is dropped but
    // 100.6 is kept.
    if (std::abs(offset - state().scrollOffset) < 0.5) return;
    setState(state().copyWith({.scrollOffset = offset}));
}

namespace {
// Lives under the scope and holds its one list controller.
class PlazaListHolder final : public QObject {
public:
    // The scope owns the holder. The name must match the one plazaListControllerProvider looks
    // for, or each call would make another holder.
    explicit PlazaListHolder(AppScope& scope) : QObject(&scope) { setObjectName(QStringLiteral("plaza_list_holder")); }
    PlazaListController& controller() {
        // The holder is the parent, so the controller is deleted along with it.
        if (!m_controller) m_controller = new PlazaListController(petPlazaApiProvider(), this);
        return *m_controller;
    }

private:
    PlazaListController* m_controller = nullptr;
};
} // namespace

PlazaListController& plazaListControllerProvider(AppScope& scope) {
    // Direct children only, so a holder deeper in the object tree is not taken for this scope's
    // own.
    auto* holder = scope.findChild<PlazaListHolder*>(QStringLiteral("plaza_list_holder"), Qt::FindDirectChildrenOnly);
    if (!holder) holder = new PlazaListHolder(scope);
    return holder->controller();
}

} // namespace tamora
