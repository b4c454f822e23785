#pragma once

#include "features/tray/app_menu.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tamora {

class TrayMenuChannel;

struct WindowsTrayMenuResult {
    int scale = 100;
    std::optional<QString> key;
    bool operator==(const WindowsTrayMenuResult&) const = default;
};

// The app's side of the tray popup channel: encodes the menu, reads the popup's answer and
// passes live slider moves to the scale callback.
class WindowsTrayMenuController final : public QObject {
    Q_OBJECT
public:
    explicit WindowsTrayMenuController(std::function<void(int)> onScaleChanged, QObject* parent = nullptr);

    void attach(TrayMenuChannel* channel);
    void detach();

    // Absent when the popup was dismissed, there is no native popup, or it failed (logged).
    QCoro::Task<std::optional<WindowsTrayMenuResult>> show(QList<AppMenuEntry> entries, int scalePercent);

    static QVariantMap encodeShowArguments(const QList<AppMenuEntry>& entries, int scalePercent);
    static std::optional<WindowsTrayMenuResult> decodeResult(const QVariant& result, int sentScale);

private:
    void onMethodCalled(const QString& method, const QVariant& argument);

    std::function<void(int)> m_onScaleChanged;
    QPointer<TrayMenuChannel> m_channel;
    QMetaObject::Connection m_connection;
};

} // namespace tamora
