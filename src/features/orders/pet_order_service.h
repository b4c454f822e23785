#pragma once

#include "base/notifier.h"
#include "data/models/generated_pet_summary.h"
#include "data/models/leveling_state.h"
#include "data/models/pet.h"
#include "data/models/pet_order.h"
#include "data/models/pet_stats.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tamora {

class PetCreationService;
class PetOrderService;
class UniCloudClient;

// One polling stream of an order, shared by everybody who watches that order id. Polling runs
// while somebody holds the stream and stops once the last holder lets go.
class OrderWatch final : public QObject {
    Q_OBJECT
public:
    ~OrderWatch() override;

    const QString& orderId() const { return m_orderId; }
    // The latest order fetched, if any.
    const std::optional<PetOrder>& latest() const { return m_latest; }
    // Set once the stream failed for good.
    std::exception_ptr failure() const { return m_failure; }
    // True once the stream ended (a terminal order, or a failure).
    bool isDone() const { return m_done; }

Q_SIGNALS:
    void orderUpdated(const tamora::PetOrder& order);
    // The stream failed for good; failure() holds the error.
    void failed();
    void finished();

private:
    friend class PetOrderService;
    OrderWatch(PetOrderService& service, QString orderId);
    QCoro::Task<> run();

    PetOrderService& m_service;
    QString m_orderId;
    std::optional<PetOrder> m_latest;
    std::exception_ptr m_failure;
    bool m_done = false;
    bool m_stopped = false;
};

// The order calls of the cloud and the polling of orders while the server makes a pet.
class PetOrderService final {
public:
    using Delay = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    static constexpr std::chrono::milliseconds kPollInterval{3000};
    static constexpr std::chrono::milliseconds kMaxPollInterval{30000};

    // `delay` waits between polls (a plain timer when empty).
    PetOrderService(UniCloudClient& cloud, std::unique_ptr<PetCreationService> creation, Delay delay = {});
    // Over the process-wide cloud client and a default creation service.
    static std::unique_ptr<PetOrderService> makeDefault();
    ~PetOrderService();

    PetCreationService& creationService() { return *m_creation; }

    // Uploads the draft's photos, then creates the order. The same `clientRequestId` answers the
    // order made the first time.
    QCoro::Task<PetOrder> createOrder(QString clientRequestId, Pet pet, LevelingState leveling, PetStats stats);
    QCoro::Task<PaymentCreationResult> createPayment(QString orderId);
    QCoro::Task<PetOrder> getOrder(QString orderId);
    QCoro::Task<QList<GeneratedPetSummary>> listGeneratedPets();
    // Asks for one action to be made again; the task and the order's quota from the answer.
    QCoro::Task<ActionRegenerationResult> regenerateAction(QString actionKey, QString clientRequestId, QString orderId);

    // The shared polling stream of `orderId`: every 3 s until the order ends; 429 and expired
    // addresses are retried after 3 s, network failures and ORDER_STATUS_FAILED after a delay
    // doubling up to 30 s; an invalid login or any other error ends the stream with it.
    std::shared_ptr<OrderWatch> watchOrder(const QString& orderId);
    // The stream of `orderId` while somebody holds it, else null.
    std::shared_ptr<OrderWatch> findWatch(const QString& orderId) const { return m_watches.find(orderId); }

    QCoro::Task<> wait(std::chrono::milliseconds duration);

private:
    UniCloudClient& m_cloud;
    std::unique_ptr<PetCreationService> m_creation;
    Delay m_delay;
    Family<QString, OrderWatch> m_watches;
};

// The app's one order service, made on first use over the process-wide cloud client.
PetOrderService& petOrderService();
// Replaces it (nullptr restores the default). Tests only.
void setPetOrderServiceForTesting(PetOrderService* service);

} // namespace tamora
