#pragma once

#include "base/joined_run.h"
#include "base/notifier.h"
#include "data/models/selected_pet_ref.h"
#include "data/models/user_pet_list_item.h"
#include "features/pet_library/pet_library_api.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tamora {

class AppScope;
class PetOrderService;

struct PetLibraryState {
    QList<UserPetListItem> items;
    // A load has finished at least once, with or without error.
    bool loaded = false;
    bool loading = false;
    std::optional<QString> error;

    struct Changes {
        std::optional<QList<UserPetListItem>> items;
        std::optional<bool> loaded;
        std::optional<bool> loading;
        // Absent keeps the message; a present nullopt clears it.
        std::optional<std::optional<QString>> error;
    };
    PetLibraryState copyWith(const Changes& changes) const;
    bool operator==(const PetLibraryState&) const = default;
};

// The message shown for a failed library load.
QString petLibraryErrorMessage(std::exception_ptr failure);

// Holds the signed-in user's pet list. Loads that overlap share one run; results of loads
// overtaken by invalidate() or a newer load, or of a controller gone meanwhile, are dropped.
class PetLibraryController final : public StateNotifier<PetLibraryState> {
    Q_OBJECT
public:
    // `orders` (may be null) lists generated pets when the library call finds no login.
    PetLibraryController(PetLibraryApi api, PetOrderService* orders, QObject* parent = nullptr);
    ~PetLibraryController() override;

    // Completes when the list is loaded (or failed into the state's error). Never throws.
    QCoro::Task<> load();
    // Clears the cover-refresh mark, then loads.
    QCoro::Task<> refresh();
    // Loads once after a cover picture failed (an expired signed address), then does nothing
    // until refresh() or invalidate().
    QCoro::Task<> refreshForCoverOnce();
    // Back to the initial state; a load in progress is ignored when it ends.
    void invalidate();
    // Renames the pet in every row of `ref`, without a call.
    void updatePetName(const SelectedPetRef& ref, const QString& name);

    // The generation number of the latest load or invalidate().
    int generation() const { return m_generation; }

private:
    QCoro::Task<> runLoad();
    QCoro::Task<QList<UserPetListItem>> fetchItems();

    PetLibraryApi m_api;
    PetOrderService* m_orders;
    int m_generation = 0;
    bool m_coverRefreshed = false;
    JoinedRun m_load;
};

// The library controller of `scope`, made on first use over the process-wide cloud client and
// order service; a sign-in or sign-out replaces it with a fresh one.
PetLibraryController& petLibraryControllerProvider(AppScope& scope);

} // namespace tamora
