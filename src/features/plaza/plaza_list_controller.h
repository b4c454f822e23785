#pragma once

#include "base/notifier.h"
#include "features/plaza/pet_plaza_api.h"
#include "features/plaza/plaza_list_models.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>

namespace tamora {

class AppScope;

// The message shown for a failed plaza load.
QString plazaErrorMessage(std::exception_ptr failure);

// Pages through the public gallery 50 items at a time and filters it by category on the client.
// A filtered category needs the whole list, so choosing one loads every remaining page. Items
// are de-duplicated by id (a later copy replaces the earlier one's content in its place). Every
// refresh, category switch or load-more makes the results of earlier loads count for nothing.
// None of the loads throws: failures land in the state's error or appendError.
class PlazaListController final : public StateNotifier<PlazaListState> {
    Q_OBJECT
public:
    explicit PlazaListController(PetPlazaApi api, QObject* parent = nullptr);

    // Loads the first page unless that has been done or is under way.
    QCoro::Task<> loadInitial();
    // Reloads from page 1, keeping the items on screen while it runs.
    QCoro::Task<> refresh();
    // The next page (all), or the rest of the list (a category shown incomplete).
    QCoro::Task<> loadMore();
    QCoro::Task<> selectCategory(PlazaCategory category);
    // Reloads the page an item came from to renew its signed cover address: once per page and
    // category for the controller's life. Failures are ignored.
    QCoro::Task<> refreshCover(QString itemId);
    // Drops an item that has been taken down.
    void removeItem(const QString& itemId);
    // Remembers the grid position: finite values only, negatives as 0, changes under 0.5 ignored.
    void saveScrollOffset(double offset);

private:
    QCoro::Task<> loadRemainingPages(int generation, PlazaCategory category);
    bool stillCurrent(int generation, PlazaCategory category) const {
        return generation == m_generation && state().category == category;
    }
    // Adds the page's items (a known id keeps its place and takes the new content).
    void merge(const QList<PlazaListItem>& items, int pageIndex);
    bool allLoadedAfter(const PlazaPage& page) const;
    QList<PlazaListItem> visibleItems(PlazaCategory category) const;

    PetPlazaApi m_api;
    QList<PlazaListItem> m_allItems;
    QHash<QString, qsizetype> m_positionOf;
    QHash<QString, int> m_pageOfItem;
    QSet<QString> m_coverRefreshedPages;
    int m_generation = 0;
};

// The app's one list controller, made on first use over the process-wide cloud client. It lives
// as long as `scope`: sign-in changes keep it, so the gallery and its position survive them.
PlazaListController& plazaListControllerProvider(AppScope& scope);

} // namespace tamora
