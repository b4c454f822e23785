/*
 * Talks to the cloud about pet orders and polls an order until it ends. The request methods build
 * a JSON body, send it with authentication required and turn the answer into a model. watchOrder()
 * hands out a shared OrderWatch whose run() coroutine calls getOrder(), publishes the result by
 * signal and sleeps through wait() before the next round. Letting go of the last holder sets
 * m_stopped, which run() reads after each suspension and each order update. The service must
 * outlive its watches, because run() keeps a plain reference to it.
 */
#include "features/orders/pet_order_service.h"

#include "base/errors.h"
#include "base/log.h"
#include "base/sleep_for.h"
#include "core/network/api_exception.h"
#include "core/network/uni_cloud_client.h"
#include "data/models/cloud_json.h"
#include "features/pet/pet_creation_service.h"

#include <algorithm>

namespace tamora {

namespace {
enum class PollFailure { retrySoon, backOff, fail };

// Sorts a failed poll by how run() should go on. Login errors and 403 are tested first, so they
// end the stream even if a later test would match too, and a code not named here also ends it.
PollFailure classify(const ApiException& e) {
    if (e.isTokenInvalid() || e.hasCode(403)) return PollFailure::fail;
    // 429 may arrive as the answer's own code or as the HTTP status, so both are tested.
    if (e.hasCode(429) || e.httpStatus() == 429 || e.hasCode("SIGNED_URL_FAILED")) return PollFailure::retrySoon;
    if (e.hasCode("ORDER_STATUS_FAILED") || e.isNetwork()) return PollFailure::backOff;
    return PollFailure::fail;
}
} // namespace

OrderWatch::OrderWatch(PetOrderService& service, QString orderId)
    : m_service(service), m_orderId(std::move(orderId)) {}

OrderWatch::~OrderWatch() = default;

QCoro::Task<> OrderWatch::run() {
    // The coroutine can resume after the watch was deleted. The guarded pointer tells, and the
    // service and order id are taken out of the object beforehand so that a poll never reads them
    // through a dead one.
    QPointer<OrderWatch> self(this);
    PetOrderService& service = m_service;
    const QString orderId = m_orderId;
    auto retry = PetOrderService::kPollInterval;
    while (true) {
        std::optional<PetOrder> order;
        std::exception_ptr error;
        std::chrono::milliseconds wait{0};
        try {
            order = co_await service.getOrder(orderId);
        } catch (const ApiException& e) {
            switch (classify(e)) {
            case PollFailure::retrySoon:
                wait = PetOrderService::kPollInterval;
                break;
            case PollFailure::backOff:
                wait = retry;
                // The wait uses the value before doubling: failures in a row wait 3, 6, 12, 24,
                // then 30 s, as min(48, 30) gives 30. A retrySoon failure in between leaves this
                // value alone.
                retry = std::min(retry * 2, PetOrderService::kMaxPollInterval);
                break;
            case PollFailure::fail:
                error = std::current_exception();
                break;
            }
            debugLog(QStringLiteral("[PetOrderService] watchOrder error: ") + e.toString());
        } catch (...) {
            error = std::current_exception();
        }
        if (!self || self->m_stopped) co_return;
        if (error) {
            self->m_failure = error;
            // The failure and the done flag are set before the signals, so a slot that asks
            // isDone() or failure() sees the final state.
            self->m_done = true;
            Q_EMIT self->failed();
            // A slot of failed() may have deleted the watch. m_stopped is not tested here, so
            // finished() still follows when the holder merely let go.
            if (self) Q_EMIT self->finished();
            co_return;
        }
        if (order) {
            // One good answer ends the back-off, and the next network failure waits 3 s again.
            retry = PetOrderService::kPollInterval;
            self->m_latest = order;
            Q_EMIT self->orderUpdated(*order);
            // A slot of orderUpdated() may have dropped the last holder, so look again before
            // going on to finished().
            if (!self || self->m_stopped) co_return;
            if (isTerminal(order->status)) {
                self->m_done = true;
                Q_EMIT self->finished();
                co_return;
            }
            wait = PetOrderService::kPollInterval;
        }
        co_await service.wait(wait);
        if (!self || self->m_stopped) co_return;
    }
}

PetOrderService::PetOrderService(UniCloudClient& cloud, std::unique_ptr<PetCreationService> creation, Delay delay)
    : m_cloud(cloud), m_creation(std::move(creation)), m_delay(std::move(delay)) {}

PetOrderService::~PetOrderService() = default;

std::unique_ptr<PetOrderService> PetOrderService::makeDefault() {
    return std::make_unique<PetOrderService>(UniCloudClient::instance(), PetCreationService::makeDefault());
}

QCoro::Task<> PetOrderService::wait(std::chrono::milliseconds duration) {
    if (m_delay) {
        co_await m_delay(duration);
    } else {
        co_await sleepFor(duration);
    }
}

QCoro::Task<PetOrder> PetOrderService::createOrder(QString clientRequestId, Pet pet, LevelingState leveling,
                                                   PetStats stats) {
    const Pet uploaded = co_await m_creation->uploadDraftImages(pet);
    // The count is taken from the upload's result, not from the draft passed in. With none or five
    // references no order request is sent.
    if (uploaded.uploadedImagePaths.isEmpty() || uploaded.uploadedImagePaths.size() > 4) {
        throwApiError(ApiException(Json("INVALID_ARGUMENT"), QStringLiteral("宠物图片数量必须为 1–4 张")));
    }
    Json petJson = Json::object();
    petJson["name"] = toStd(uploaded.name);
    petJson["species"] = toStd(petCategoryName(uploaded.category));
    petJson["category"] = toStd(petCategoryName(uploaded.category));
    petJson["age"] = toStd(uploaded.age);
    petJson["personality"] = toStd(uploaded.personality);
    if (uploaded.avatarPath) petJson["avatarPath"] = toStd(*uploaded.avatarPath);
    Json images = Json::array();
    for (const QString& ref : uploaded.uploadedImagePaths) images.push_back(toStd(ref));
    Json data = Json::object();
    data["clientRequestId"] = toStd(clientRequestId);
    data["version"] = toStd(petVersionName(uploaded.version));
    data["pet"] = petJson;
    data["images"] = images;
    data["stats"] = stats.toJson();
    data["leveling"] = leveling.toJson();
    const Json answer = co_await m_cloud.call(QStringLiteral("pet/kh/order/create"), RequestAuthPolicy::required, data);
    co_return PetOrder::fromPayload(payloadOf(answer));
}

QCoro::Task<PaymentCreationResult> PetOrderService::createPayment(QString orderId) {
    Json data = Json::object();
    data["orderId"] = toStd(orderId);
    data["provider"] = "wxpay";
    const Json answer = co_await m_cloud.call(QStringLiteral("pet/kh/order/pay"), RequestAuthPolicy::required, data);
    co_return paymentCreationResultFromAnswer(answer, orderId);
}

QCoro::Task<PetOrder> PetOrderService::getOrder(QString orderId) {
    Json data = Json::object();
    data["orderId"] = toStd(orderId);
    const Json answer = co_await m_cloud.call(QStringLiteral("pet/kh/order/status"), RequestAuthPolicy::required, data);
    PetOrder order = PetOrder::fromPayload(payloadOf(answer));
    if (order.orderId != orderId) {
        // Following another order's progress (or downloading its clips) would be a wrong result.
        throwFormatError(QStringLiteral("订单状态响应与所查询的订单不一致"));
    }
    co_return order;
}

QCoro::Task<QList<GeneratedPetSummary>> PetOrderService::listGeneratedPets() {
    const Json answer = co_await m_cloud.call(QStringLiteral("pet/kh/pet/list"), RequestAuthPolicy::required, Json::object());
    const Json& payload = payloadOf(answer);
    QList<GeneratedPetSummary> out;
    const Json* items = member(payload, "items");
    // A missing or null list means no pets, while any other non-array is a format error. Rows that
    // are not objects are skipped.
    if (!items || items->is_null()) co_return out;
    if (!items->is_array()) throwFormatError(QStringLiteral("宠物列表响应中的 items 不是数组"));
    for (const Json& row : *items) {
        if (row.is_object()) out.append(GeneratedPetSummary::fromJson(row));
    }
    co_return out;
}

QCoro::Task<ActionRegenerationResult> PetOrderService::regenerateAction(QString actionKey, QString clientRequestId, QString orderId) {
    Json data = Json::object();
    data["orderId"] = toStd(orderId);
    data["actionKey"] = toStd(actionKey);
    data["clientRequestId"] = toStd(clientRequestId);
    const Json answer = co_await m_cloud.call(QStringLiteral("pet/kh/order/regenerateAction"), RequestAuthPolicy::required, data);
    co_return ActionRegenerationResult::fromAnswer(answer);
}

std::shared_ptr<OrderWatch> PetOrderService::watchOrder(const QString& orderId) {
    return m_watches.get(orderId, [this](const QString& id) {
        // Deleted later: the last holder may let go from inside one of the stream's own signals.
        std::shared_ptr<OrderWatch> watch(new OrderWatch(*this, id), [](OrderWatch* w) {
            // Set before the deferred deletion, so that a poll resuming in between stops instead
            // of emitting.
            w->m_stopped = true;
            w->deleteLater();
        });
        // QCoro runs the body at once up to its first suspension, and dropping the returned task
        // does not cancel it. Its end is governed by m_stopped and the guarded pointer.
        watch->run();
        return watch;
    });
}

namespace {
PetOrderService* g_testService = nullptr;
}

// While a test service is set, the default one is not created. Otherwise the static is built on
// the first call and kept until the process exits.
PetOrderService& petOrderService() {
    if (g_testService) return *g_testService;
    static std::unique_ptr<PetOrderService> service = PetOrderService::makeDefault();
    return *service;
}

// The pointer is borrowed: the test keeps ownership and must reset it before destroying its
// service.
void setPetOrderServiceForTesting(PetOrderService* service) {
    g_testService = service;
}

} // namespace tamora
