#pragma once

#include "base/errors.h"
#include "platform/system_tray.h"
#include "platform/tray_menu_channel.h"

#include <QList>
#include <QVariantMap>

#include <qcoro/qcorosignal.h>

namespace tamora::test {

// A notification area that may or may not exist.
class FakeSystemTray final : public SystemTray {
    Q_OBJECT
public:
    bool available = true;
    bool failIcon = false;
    bool shown = false;
    bool removed = false;
    QString toolTip;

    bool isAvailable() const override { return available; }
    void setIcon(const QIcon& icon) override {
        if (failIcon || icon.isNull()) throw StateError(QStringLiteral("icon refused"));
    }
    void setToolTip(const QString& text) override { toolTip = text; }
    void show() override { shown = true; }
    void remove() override { removed = true; }
    void click() { Q_EMIT leftMouseDown(); }
};

// The native popup as a script: records each "show" and answers when the test says so.
class FakeTrayMenuChannel final : public TrayMenuChannel {
    Q_OBJECT
public:
    QList<QVariantMap> shows;
    Outcome outcome = Outcome::ok;

    QCoro::Task<Reply> invokeShow(const QVariantMap& arguments) override {
        shows.append(arguments);
        if (outcome != Outcome::ok) co_return Reply{outcome, {}, QStringLiteral("popup failed")};
        const QVariant result = co_await qCoro(this, &FakeTrayMenuChannel::answered);
        co_return Reply{Outcome::ok, result, {}};
    }
    // Closes the open popup with `result` (a map, or null for dismissed).
    void answer(const QVariant& result) { Q_EMIT answered(result); }
    void slide(int value) { Q_EMIT methodCalled(QStringLiteral("scaleChanged"), value); }

Q_SIGNALS:
    void answered(const QVariant& result);
};

} // namespace tamora::test
