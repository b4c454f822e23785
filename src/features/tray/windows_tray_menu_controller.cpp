/*
 * Turns a list of menu entries into the argument map for the popup channel, waits for the popup to
 * close and decodes its reply into a scale and an optional key. While the popup is open, scale
 * changes arrive separately as signals and go straight to the callback given at construction.
 * Percentages on both paths pass through normalizePetScalePercent. A channel has to be attached
 * before show can give a result.
 */
#include "features/tray/windows_tray_menu_controller.h"

#include "base/log.h"
#include "core/window/pet_scale.h"
#include "platform/tray_menu_channel.h"

namespace tamora {

namespace {
// A bool, a double or a numeric string such as "120" is refused, although QVariant could convert
// it.
bool isInt(const QVariant& v) {
    const int type = v.typeId();
    return type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
           type == QMetaType::ULongLong;
}

// The first match wins: separator, then scale, then ordinary item. A separator therefore carries
// nothing but its type.
QVariantMap encodeEntry(const AppMenuEntry& entry) {
    if (entry.separator) {
        return {{QStringLiteral("type"), QStringLiteral("separator")}};
    }
    if (entry.scale) {
        return {{QStringLiteral("type"), QStringLiteral("scale")},
                {QStringLiteral("label"), QStringLiteral("宠物大小（%1%）").arg(entry.scalePercent.value_or(100))}};
    }
    // An entry without an action still gets the "key" field, holding an invalid QVariant, and
    // shows its own label. With an action, entry.label is ignored.
    QVariantMap item{{QStringLiteral("type"), QStringLiteral("item")},
                     {QStringLiteral("key"), entry.action ? QVariant(appMenuActionKey(*entry.action)) : QVariant()},
                     {QStringLiteral("label"),
                      entry.action ? appMenuActionLabel(*entry.action) : entry.label.value_or(QString())},
                     {QStringLiteral("disabled"), entry.disabled}};
    // Only switch rows carry the extra key, so the rows of the shared protocol stay as they were.
    if (entry.checked) item.insert(QStringLiteral("checked"), *entry.checked);
    return item;
}
} // namespace

WindowsTrayMenuController::WindowsTrayMenuController(std::function<void(int)> onScaleChanged, QObject* parent)
    : QObject(parent), m_onScaleChanged(std::move(onScaleChanged)) {}

void WindowsTrayMenuController::attach(TrayMenuChannel* channel) {
    // Without this, attaching the same channel twice would deliver every slider move twice.
    detach();
    m_channel = channel;
    if (channel) {
        m_connection = connect(channel, &TrayMenuChannel::methodCalled, this, &WindowsTrayMenuController::onMethodCalled);
    }
}

void WindowsTrayMenuController::detach() {
    disconnect(m_connection);
    m_channel = nullptr;
}

void WindowsTrayMenuController::onMethodCalled(const QString& method, const QVariant& argument) {
    if (method != QStringLiteral("scaleChanged") || !isInt(argument)) return;
    if (m_onScaleChanged) m_onScaleChanged(normalizePetScalePercent(argument.toLongLong()));
}

QVariantMap WindowsTrayMenuController::encodeShowArguments(const QList<AppMenuEntry>& entries, int scalePercent) {
    QVariantList items;
    for (const AppMenuEntry& entry : entries) items.append(encodeEntry(entry));
    return {{QStringLiteral("scale"), normalizePetScalePercent(scalePercent)},
            {QStringLiteral("min"), kMinPetScalePercent},
            {QStringLiteral("max"), kMaxPetScalePercent},
            {QStringLiteral("step"), 10},
            {QStringLiteral("items"), items}};
}

// A reply that is not a map gives nullopt. A map with scale 120 and no string key gives a result
// without a key, so a slider change survives even when no item was picked. A missing or
// non-integer scale falls back to sentScale.
std::optional<WindowsTrayMenuResult> WindowsTrayMenuController::decodeResult(const QVariant& result, int sentScale) {
    if (result.isNull() || result.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = result.toMap();
    const QVariant scale = map.value(QStringLiteral("scale"));
    WindowsTrayMenuResult out;
    out.scale = normalizePetScalePercent(isInt(scale) ? scale.toLongLong() : sentScale);
    const QVariant key = map.value(QStringLiteral("key"));
    if (key.typeId() == QMetaType::QString) out.key = key.toString();
    return out;
}

QCoro::Task<std::optional<WindowsTrayMenuResult>> WindowsTrayMenuController::show(QList<AppMenuEntry> entries,
                                                                                   int scalePercent) {
    // The QPointer turns null when the channel is destroyed, so a channel that is already gone
    // counts as none attached.
    QPointer<TrayMenuChannel> channel = m_channel;
    if (!channel) co_return std::nullopt;
    // Kept in a local because it is needed again after the wait, as the fallback scale. The code
    // after the co_await uses only locals and a static method, no members.
    const int sent = normalizePetScalePercent(scalePercent);
    const TrayMenuChannel::Reply reply = co_await channel->invokeShow(encodeShowArguments(entries, sent));
    switch (reply.outcome) {
    case TrayMenuChannel::Outcome::missingHandler: co_return std::nullopt;
    case TrayMenuChannel::Outcome::platformError:
        debugLog(QStringLiteral("[WindowsTrayMenu] show failed: ") + reply.error);
        co_return std::nullopt;
    case TrayMenuChannel::Outcome::ok: break;
    }
    co_return decodeResult(reply.result, sent);
}

} // namespace tamora
