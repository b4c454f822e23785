/*
 * Publishes the pet list as a state with rows, loading marks and an error message. load() goes
 * through a joined run into runLoad(), which marks the state as loading, gets rows from
 * fetchItems() and publishes either them or a message. A generation number shared with
 * invalidate() decides whether a result still counts. A holder object under the app scope owns the
 * controller and drops it when the account changes.
 */
#include "features/pet_library/pet_library_controller.h"

#include "base/errors.h"
#include "core/app/app_scope.h"
#include "core/network/api_exception.h"
#include "core/network/uni_cloud_client.h"
#include "features/orders/pet_order_service.h"

#include <QPointer>


namespace tamora {

// One load, awaited by every load() call that joins it.
PetLibraryState PetLibraryState::copyWith(const Changes& changes) const {
    PetLibraryState next = *this;
    if (changes.items) next.items = *changes.items;
    if (changes.loaded) next.loaded = *changes.loaded;
    if (changes.loading) next.loading = *changes.loading;
    if (changes.error) next.error = *changes.error;
    return next;
}

// Rethrowing is how an exception_ptr is sorted by type, so the pointer must not be null. Cloud and
// format errors show their own message, and other failures get the general text.
QString petLibraryErrorMessage(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.message();
    } catch (const FormatException& e) {
        return e.message();
    } catch (...) {
    }
    return QStringLiteral("宠物库暂时无法连接，请稍后重试");
}

PetLibraryController::PetLibraryController(PetLibraryApi api, PetOrderService* orders, QObject* parent)
    : StateNotifier<PetLibraryState>(PetLibraryState{}, parent), m_api(api), m_orders(orders) {}

PetLibraryController::~PetLibraryController() = default;

QCoro::Task<> PetLibraryController::load() {
    return m_load.run([this] { return runLoad(); });
}

QCoro::Task<> PetLibraryController::refresh() {
    m_coverRefreshed = false;
    co_await load();
}

QCoro::Task<> PetLibraryController::refreshForCoverOnce() {
    if (m_coverRefreshed) co_return;
    // Set before the await, so a second cover that fails while this load is running returns at
    // once.
    m_coverRefreshed = true;
    co_await load();
}

void PetLibraryController::invalidate() {
    // The new number makes a load in progress fail its check in runLoad(), so its rows cannot
    // overwrite the initial state set below.
    ++m_generation;
    m_load.reset();
    m_coverRefreshed = false;
    setState(PetLibraryState{});
}

void PetLibraryController::updatePetName(const SelectedPetRef& ref, const QString& name) {
    QList<UserPetListItem> items = state().items;
    for (UserPetListItem& item : items) {
        if (item.ref == ref) item.pet = item.pet.copyWith({.name = name});
    }
    setState(state().copyWith({.items = items}));
}

QCoro::Task<> PetLibraryController::runLoad() {
    QPointer<PetLibraryController> self(this);
    const int generation = ++m_generation;
    setState(state().copyWith({.loading = true, .error = std::optional<QString>()}));
    std::optional<QList<UserPetListItem>> items;
    QString error;
    try {
        items = co_await fetchItems();
    } catch (...) {
        error = petLibraryErrorMessage(std::current_exception());
    }
    // The pointer is tested first because m_generation is a member of the controller. If a load
    // took number 1 and invalidate() made it 2, the rows of that load are dropped here.
    if (!self || generation != m_generation) co_return;
    if (items) {
        setState(PetLibraryState{*items, true, false, std::nullopt});
    } else {
        // Rows from an earlier load stay in the state next to the error, whereas a success
        // replaces the whole state.
        setState(state().copyWith({.loaded = true, .loading = false, .error = std::optional<QString>(error)}));
    }
}

QCoro::Task<QList<UserPetListItem>> PetLibraryController::fetchItems() {
    // The coroutine may outlive the controller, so what it needs after an await is copied into its
    // frame.
    PetLibraryApi api = m_api;
    PetOrderService* orders = m_orders;
    std::exception_ptr authMissing;
    try {
        co_return co_await api.getList();
    } catch (const AuthRequiredException&) {
        // A co_await is not allowed inside a catch handler, so the exception is kept and the
        // fallback runs after the block.
        authMissing = std::current_exception();
    }
    if (!orders) std::rethrow_exception(authMissing);
    const QList<GeneratedPetSummary> summaries = co_await orders->listGeneratedPets();
    QList<UserPetListItem> items;
    items.reserve(summaries.size());
    for (const GeneratedPetSummary& summary : summaries) items.append(UserPetListItem::fromSummary(summary));
    co_return items;
}

namespace {
// Lives under the scope; drops its controller whenever the signed-in account changes.
class PetLibraryHolder final : public QObject {
public:
    explicit PetLibraryHolder(AppScope& scope) : QObject(&scope) {
        setObjectName(QStringLiteral("pet_library_holder"));
        connect(&scope, &AppScope::authSessionChanged, this, [this] {
            // Deletion waits for the event loop, so controller code still on the stack can finish.
            // The null pointer makes the next controller() call build a new one.
            if (m_controller) m_controller->deleteLater();
            m_controller = nullptr;
        });
    }
    PetLibraryController& controller() {
        if (!m_controller) {
            m_controller = new PetLibraryController(PetLibraryApi(UniCloudClient::instance()), &petOrderService(), this);
        }
        return *m_controller;
    }

private:
    QPointer<PetLibraryController> m_controller;
};
} // namespace

PetLibraryController& petLibraryControllerProvider(AppScope& scope) {
    // The object name is the lookup key, so it must stay unique among the scope's direct children.
    auto* holder = scope.findChild<PetLibraryHolder*>(QStringLiteral("pet_library_holder"), Qt::FindDirectChildrenOnly);
    if (!holder) holder = new PetLibraryHolder(scope);
    return holder->controller();
}

} // namespace tamora

