/*
 * Turns server JSON about pet orders and payments into typed values. A payment answer enters
 * through paymentCreationResultFromAnswer, which returns a session to scan or, when there is no
 * payment object, passes the order on to PetOrder::fromPayload. That reader resolves the status
 * first, because the payment flag and the default progress depend on it, then reads progress,
 * failure, artifacts and the attached maps. Several spellings of a key are accepted, tried in the
 * order listed. Missing identifiers, download addresses or payment codes throw a format error,
 * while most other gaps fall back to defaults.
 */
#include "data/models/pet_order.h"

#include "base/errors.h"
#include "data/models/cloud_json.h"

#include <algorithm>

namespace tamora {

PetOrderStatus petOrderStatusFromText(const std::optional<QString>& text) {
    if (!text) {
        return PetOrderStatus::unknown;
    }
    // Brings the text to the form used in the table, so " payment-failed " becomes
    // "PAYMENT_FAILED" and matches.
    const QString t = text->trimmed().replace(u'-', u'_').toUpper();
    struct Row {
        const char16_t* text;
        PetOrderStatus status;
    };
    // Several server words share one status. New entries must be upper case with underscores, or
    // the normalised text can never equal them.
    static const Row rows[] = {
        {u"PENDING_PAYMENT", PetOrderStatus::pendingPayment},
        {u"CREATED", PetOrderStatus::pendingPayment},
        {u"UNPAID", PetOrderStatus::pendingPayment},
        {u"PAID", PetOrderStatus::paid},
        {u"PAYMENT_CONFIRMED", PetOrderStatus::paid},
        {u"GENERATION_QUEUED", PetOrderStatus::generationQueued},
        {u"QUEUED", PetOrderStatus::generationQueued},
        {u"GENERATING", PetOrderStatus::generating},
        {u"PROCESSING", PetOrderStatus::generating},
        {u"COMPLETED", PetOrderStatus::completed},
        {u"DONE", PetOrderStatus::completed},
        {u"SUCCEEDED", PetOrderStatus::completed},
        {u"PAYMENT_FAILED", PetOrderStatus::paymentFailed},
        {u"GENERATION_FAILED", PetOrderStatus::generationFailed},
        {u"FAILED", PetOrderStatus::generationFailed},
        {u"CANCELLED", PetOrderStatus::cancelled},
        {u"CANCELED", PetOrderStatus::cancelled},
        {u"CLOSED", PetOrderStatus::cancelled},
    };
    for (const Row& row : rows) {
        if (t == QStringView(row.text)) {
            return row.status;
        }
    }
    return PetOrderStatus::unknown;
}

bool isTerminal(PetOrderStatus status) {
    return status == PetOrderStatus::completed || status == PetOrderStatus::paymentFailed ||
           status == PetOrderStatus::generationFailed || status == PetOrderStatus::cancelled;
}

double PetGenerationProgress::fraction() const {
    // Tested before the counts, so a finished stage gives 1.0 even with a total of 0.
    if (stage == u"DONE") {
        return 1.0;
    }
    // Keeps a zero or negative total out of the division below.
    if (total < 1) {
        return 0.0;
    }
    // 3 of 4 gives 0.75; 5 of 4 would give 1.25 and is held at 1.0.
    return std::clamp(static_cast<double>(completed) / static_cast<double>(total), 0.0, 1.0);
}

PetGenerationProgress PetGenerationProgress::fromJson(const Json& object) {
    PetGenerationProgress p;
    if (auto stage = firstText(object, {"stage"})) {
        const QString s = stage->trimmed().toUpper();
        // A blank stage leaves the default "PREPARE" in place.
        if (!s.isEmpty()) p.stage = s;
    }
    p.completed = intValue(member(object, "completed"));
    p.total = intValue(member(object, "total"));
    return p;
}

namespace {
QString lastPathSegment(const QString& url) {
    // The query and fragment go first, so a slash inside them cannot be taken for a path
    // separator: "a/cat.gif?x=b/c" yields "cat.gif". A path ending in a slash yields an empty
    // segment.
    const QString path = url.section(u'?', 0, 0).section(u'#', 0, 0);
    return path.section(u'/', -1);
}
} // namespace

GeneratedArtifact GeneratedArtifact::fromJson(const Json& entry) {
    GeneratedArtifact a;
    const auto url = firstText(entry, {"url", "downloadUrl", "fileUrl"});
    if (!url) throwFormatError(QStringLiteral("生成产物缺少下载地址"));
    const auto key = firstText(entry, {"actionKey", "key", "type"});
    if (!key) throwFormatError(QStringLiteral("生成产物缺少 actionKey"));
    a.url = *url;
    a.actionKey = *key;
    // The name comes from the entry itself, else from the address when its last segment contains a
    // dot, else from the action key plus an extension.
    if (auto name = firstText(entry, {"fileName", "filename", "name"})) {
        a.fileName = *name;
    } else if (const QString segment = lastPathSegment(a.url); segment.contains(u'.')) {
        a.fileName = segment;
    } else {
        // The content type only chooses between two extensions: key "idle" with "video/webm" gives
        // "idle.mp4", while a missing or non-video type gives "idle.bin".
        const QString type = firstText(entry, {"contentType", "mimeType"}).value_or(QString()).toLower();
        a.fileName = a.actionKey + (type.startsWith(u"video/") ? QStringLiteral(".mp4") : QStringLiteral(".bin"));
    }
    // The size may arrive as a number or as text. When it is absent, null or unparsable, the field
    // stays unset rather than becoming 0.
    if (const Json* size = member(entry, "size"); size && !size->is_null()) {
        if (size->is_number()) {
            a.size = intValue(size);
        } else if (auto parsed = parseDecimal(jsonToText(*size))) {
            a.size = *parsed;
        }
    }
    a.expiresAt = intValue(member(entry, "expiresAt"));
    return a;
}

PetOrder PetOrder::fromPayload(const Json& payload) {
    const Json* nested = member(payload, "order");
    // Falls back to the payload itself when "order" is absent or is not an object.
    const Json& o = (nested && nested->is_object()) ? *nested : payload;
    PetOrder order;
    const auto orderId = firstText(o, {"orderId", "id", "_id"});
    const auto petId = firstText(o, {"petId", "pet_id"});
    if (!orderId || !petId) throwFormatError(QStringLiteral("订单响应缺少 orderId 或 petId"));
    order.orderId = *orderId;
    order.petId = *petId;
    order.version = petVersionFromName(firstText(o, {"version"}).value_or(QString()));
    order.status = petOrderStatusFromText(firstText(o, {"status"}));
    // Without an explicit flag, payment counts as required exactly when the status is
    // pendingPayment, so the status must already be set here.
    order.paymentRequired = flagValue(member(o, "paymentRequired")).value_or(order.status == PetOrderStatus::pendingPayment);
    order.createdAt = intValue(member(o, "createdAt"));
    order.completedAt = intValue(member(o, "completedAt"));

    const Json* progress = member(o, "progress");
    // Used when the server sends no usable progress: a completed order then shows as full, others
    // as empty.
    double value = order.status == PetOrderStatus::completed ? 1.0 : 0.0;
    if (progress && progress->is_number()) {
        value = progress->get<double>();
        // Numbers above 1 are read as percentages: 45 becomes 0.45, and 150 becomes 1.5, which the
        // clamp below lowers to 1.0. Exactly 1 stays 1.0, meaning full.
        if (value > 1.0) value /= 100.0;
    } else if (progress && progress->is_object()) {
        order.progressDetail = PetGenerationProgress::fromJson(*progress);
        // The object's own fraction replaces the default, even for a completed order.
        value = order.progressDetail->fraction();
    }
    order.progress = std::clamp(value, 0.0, 1.0);
    // A progress object's stage wins over the order's flat stage keys, which are read only when
    // there is no such object.
    order.stage = order.progressDetail ? std::optional<QString>(order.progressDetail->stage)
                                       : firstText(o, {"stage", "generationStage"});

    if (const Json* failure = member(o, "failure"); failure && failure->is_object()) {
        order.failureCode = firstText(*failure, {"code", "errCode"});
        order.failureMessage = firstText(*failure, {"message", "msg"});
    }
    // Code and message are filled separately, so one may come from the nested object and the other
    // from the flat keys.
    if (!order.failureCode) order.failureCode = firstText(o, {"failureCode", "errorCode"});
    if (!order.failureMessage) order.failureMessage = firstText(o, {"failureReason", "errorMessage", "error"});

    // The first value that is present and not null ends the search, even an empty array or a
    // non-array. Later candidates are not merged in.
    const Json* artifacts = nullptr;
    for (const auto& [source, key] : {std::pair{&o, "artifacts"}, std::pair{&payload, "artifacts"},
                                      std::pair{&o, "assets"}, std::pair{&payload, "assets"}}) {
        if (const Json* v = member(*source, key); v && !v->is_null()) {
            artifacts = v;
            break;
        }
    }
    if (artifacts && artifacts->is_array()) {
        for (const Json& entry : *artifacts) {
            // Entries that are not objects are skipped, but an object without an address or key
            // throws and fails the whole order.
            if (entry.is_object()) order.artifacts.append(GeneratedArtifact::fromJson(entry));
        }
    }
    // These maps are looked up beside the order before inside it; regeneration below is looked up
    // the other way round.
    auto mapOf = [&](const char* key) {
        if (const Json* v = firstObject(payload, {key})) return *v;
        if (const Json* v = firstObject(o, {key})) return *v;
        return Json(Json::object());
    };
    order.pet = mapOf("pet");
    order.stats = mapOf("stats");
    order.leveling = mapOf("leveling");
    const Json* regeneration = firstObject(o, {"regeneration"});
    if (!regeneration) regeneration = firstObject(payload, {"regeneration"});
    if (regeneration) order.regeneration = ActionRegenerationSummary::fromJson(*regeneration);
    return order;
}

PaymentCreationResult paymentCreationResultFromAnswer(const Json& answer, const QString& paidOrderId) {
    const Json& payload = payloadOf(answer);
    const Json* payment = firstObject(payload, {"payment"});
    if (!payment) payment = firstObject(answer, {"payment"});
    if (!payment) {
        const Json* order = firstObject(payload, {"order"});
        if (!order) order = firstObject(answer, {"order"});
        if (!order) throwFormatError(QStringLiteral("支付响应缺少 payment 或 order"));
        // The order is put under "order" in a copy of the payload, so fromPayload finds it there
        // even if it came from the outer answer, and still sees sibling members such as "pet" or
        // "artifacts".
        Json copy = payload.is_object() ? payload : Json(Json::object());
        copy["order"] = *order;
        return PetOrder::fromPayload(copy);
    }
    PaymentSession session;
    session.orderId = firstText(*payment, {"orderId", "order_id"}).value_or(paidOrderId);
    const auto tradeNo = firstText(*payment, {"outTradeNo", "out_trade_no"});
    const auto qrCode = firstText(*payment, {"qrCode", "qrcodeImage", "qrcode_image"});
    // The trade number must be present, but the session does not carry it.
    if (!tradeNo || !qrCode) throwFormatError(QStringLiteral("支付响应缺少商户单号或二维码"));
    session.qrCode = *qrCode;
    // Without a stated format, a code starting with "http" is marked "url", which makes
    // isNetworkQrCode() true; other codes are marked "data-url".
    session.qrCodeFormat = firstText(*payment, {"qrCodeFormat"})
                               .value_or(qrCode->startsWith(u"http") ? QStringLiteral("url") : QStringLiteral("data-url"));
    session.provider = firstText(*payment, {"provider", "channel"}).value_or(QStringLiteral("unknown"));
    session.payUrl = firstText(*payment, {"payUrl"}).value_or(QString());
    // A "totalFee" of 0 is kept; the other spelling is read only when this one is absent or null.
    if (const Json* fee = member(*payment, "totalFee"); fee && !fee->is_null()) {
        session.totalFee = intValue(fee);
    } else {
        session.totalFee = intValue(member(*payment, "total_fee"));
    }
    return session;
}

} // namespace tamora
