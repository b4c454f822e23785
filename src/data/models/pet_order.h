#pragma once

#include "base/json.h"
#include "data/models/action_regeneration.h"
#include "data/models/pet_enums.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace tamora {

enum class PetOrderStatus {
    pendingPayment,
    paid,
    generationQueued,
    generating,
    completed,
    paymentFailed,
    generationFailed,
    cancelled,
    unknown,
};

// Trimmed, "-" read as "_", any case; absent or unrecognised text is `unknown`.
PetOrderStatus petOrderStatusFromText(const std::optional<QString>& text);
// completed, paymentFailed, generationFailed and cancelled end an order.
bool isTerminal(PetOrderStatus status);

// The server's progress object.
struct PetGenerationProgress {
    QString stage = QStringLiteral("PREPARE"); // trimmed, upper case
    qint64 completed = 0;
    qint64 total = 0;

    // 1 at "DONE", 0 without a total, else completed / total within 0..1.
    double fraction() const;
    static PetGenerationProgress fromJson(const Json& object);
    bool operator==(const PetGenerationProgress&) const = default;
};

// One downloadable file of a generated pet.
struct GeneratedArtifact {
    QString actionKey;
    QString url;
    QString fileName;
    std::optional<qint64> size; // bytes
    qint64 expiresAt = 0;       // epoch ms; 0 when the address does not expire

    // Throws FormatException when the address or the action key is missing.
    static GeneratedArtifact fromJson(const Json& entry);
    bool operator==(const GeneratedArtifact&) const = default;
};

// A pet order as the server reports it. The client never changes an order; it reads it.
struct PetOrder {
    QString orderId;
    QString petId;
    PetVersion version = PetVersion::standard;
    PetOrderStatus status = PetOrderStatus::unknown;
    bool paymentRequired = false;
    qint64 createdAt = 0;
    qint64 completedAt = 0;
    double progress = 0.0; // 0..1
    std::optional<QString> stage;
    std::optional<PetGenerationProgress> progressDetail;
    std::optional<QString> failureCode;
    std::optional<QString> failureMessage;
    QList<GeneratedArtifact> artifacts;
    Json pet = Json::object();
    Json stats = Json::object();
    Json leveling = Json::object();
    std::optional<ActionRegenerationSummary> regeneration;

    // Reads the order from an answer's payload (its "order" member, or the payload itself).
    // Throws FormatException for a missing order id or pet id and for unusable artifacts.
    static PetOrder fromPayload(const Json& payload);

    bool needsPayment() const { return paymentRequired && status == PetOrderStatus::pendingPayment; }
    bool operator==(const PetOrder&) const = default;
};

// A payment waiting to be scanned.
struct PaymentSession {
    QString orderId;
    QString provider = QStringLiteral("unknown");
    QString qrCode;
    qint64 totalFee = 0; // fen
    QString qrCodeFormat;
    // The payment page behind the code ("payUrl"), for paying on this computer; empty when none.
    QString payUrl;

    bool isNetworkQrCode() const { return qrCodeFormat == u"url"; }
    bool operator==(const PaymentSession&) const = default;
};

// What asking for a payment gave: a session to scan, or the order (no payment needed any more).
using PaymentCreationResult = std::variant<PaymentSession, PetOrder>;

// Reads the answer of "pet/kh/order/pay"; `paidOrderId` fills a session without its own id.
PaymentCreationResult paymentCreationResultFromAnswer(const Json& answer, const QString& paidOrderId);

} // namespace tamora
