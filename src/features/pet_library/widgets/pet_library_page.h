#pragma once

#include "data/models/pet_order.h"
#include "data/models/selected_pet_ref.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tamora {

class AppScope;
class OrderWatch;
class PetLibraryController;
class PetLibraryListModel;
class PetLibraryListView;
struct UserPetListItem;

// The signed-in user's pets: one card per pet with its cover, name, chip and subtitle; a card
// opens the pet's detail, its button summons the pet onto the desktop (one summon at a time).
// Pets still being made show their progress: every unfinished order is polled while the page
// exists and the app is in the foreground, and the list reloads when an order ends.
class PetLibraryPage final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Inside the home shell's "my" tab (no back button); false when standing alone.
        bool embedded = false;
        // When given, the header offers "退出登录".
        std::function<void()> onLogout;
    };

    PetLibraryPage(AppScope& scope, Options options, QWidget* parent = nullptr);
    ~PetLibraryPage() override;

    PetLibraryListView* list() const { return m_list; }
    PetLibraryListModel* model() const { return m_model; }
    // Orders being polled now, and those whose polling reached their end.
    QList<QString> polledOrderIds() const { return m_pollers.keys(); }
    const QSet<QString>& finishedOrders() const { return m_finishedOrders; }
    const std::optional<QString>& summoningKey() const { return m_summoningKey; }
    int handledSerial() const { return m_handledSerial; }

    // Application lifecycle: an app that is away (hidden, suspended) stops polling; shown again,
    // focused or not, it resumes.
    void onApplicationStateChanged(Qt::ApplicationState state);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Poller {
        std::shared_ptr<OrderWatch> watch;
        QList<QMetaObject::Connection> connections;
    };

    QWidget* buildHeader();
    QWidget* buildErrorCard();
    QWidget* buildEmptyState();
    PetLibraryController& controller();
    void bindController();
    void render();
    QCoro::Task<> handleRequest();
    void syncPolling();
    void startPoller(const QString& orderId);
    void cancelPoller(const QString& orderId);
    void cancelAllPollers();
    void onPolledOrder(const QString& orderId, const PetOrder& order);
    void onPollFailed(const QString& orderId, const OrderWatch* watch);
    QCoro::Task<> refreshAfterTerminal(PetOrder order);
    QCoro::Task<> summon(QString key);
    void openItem(int row);
    void createPet();
    void scheduleCoverRefresh();
    const UserPetListItem* itemByKey(const QString& key) const;

    AppScope& m_scope;
    Options m_options;
    QPointer<PetLibraryController> m_controller;
    QMetaObject::Connection m_controllerConnection;

    std::optional<SelectedPetRef> m_selectedRef;
    int m_handledSerial = -1;
    bool m_appActive = true; // the app is not away
    bool m_firstShown = false;
    bool m_coverRefreshScheduled = false;
    QHash<QString, Poller> m_pollers;
    QHash<QString, PetOrder> m_polledOrders;
    QSet<QString> m_finishedOrders;
    std::optional<QString> m_summoningKey;

    QToolButton* m_back = nullptr;
    QPushButton* m_add = nullptr;
    QToolButton* m_refresh = nullptr;
    QWidget* m_errorCard = nullptr;
    QLabel* m_errorText = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_blank = nullptr;
    PetLibraryListModel* m_model = nullptr;
    PetLibraryListView* m_list = nullptr;
};

} // namespace tamora
