#pragma once

#include "core/window/window_controller.h"
#include "platform/desktop_platform.h"
#include "platform/native_channel.h"
#include "platform/screen_service.h"
#include "platform/window_service.h"
#include "support/temp_prefs.h"

#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tamora::test {

// A window that only remembers what was done to it. `failOn` makes the named operation throw
// (e.g. "setBounds"), `failAfter` lets that many calls of it succeed first.
class FakeWindowService final : public WindowService {
    Q_OBJECT
public:
    QRectF rect{100, 100, 360, 400};
    bool frameless = false;
    std::optional<QColor> background;
    bool onTop = false;
    bool skipTaskbar = false;
    bool allWorkspaces = false;
    bool focusable = true;
    bool placeable = true;
    bool shadow = true;
    bool resizable = true;
    bool ignoreMouse = false;
    bool visible = false;
    bool centered = false;
    QString title;
    QStringList calls;
    QList<QRectF> boundsHistory;
    QList<bool> ignoreHistory;
    QString failOn;
    int failAfter = 0;

    void waitUntilReadyToShow(const WindowOptions& options, std::function<void()> ready) override;
    void setFrameless() override { op(u"setFrameless"); frameless = true; }
    void setBackgroundColor(const QColor& color) override { op(u"setBackgroundColor"); background = color; }
    bool canPlaceWindow() const override { return placeable; }
    QRectF bounds() const override;
    void setBounds(const QRectF& bounds) override;
    void setSize(const QSizeF& size) override { op(u"setSize"); rect.setSize(size); }
    void center() override { op(u"center"); centered = true; rect.moveCenter(QPointF(960, 540)); }
    void setAlwaysOnTop(bool v) override { op(u"setAlwaysOnTop"); onTop = v; }
    void setSkipTaskbar(bool v) override { op(u"setSkipTaskbar"); skipTaskbar = v; }
    void setVisibleOnAllWorkspaces(bool v) override { op(u"setVisibleOnAllWorkspaces"); allWorkspaces = v; }
    void setFocusable(bool v) override { op(u"setFocusable"); focusable = v; }
    void setHasShadow(bool v) override { op(u"setHasShadow"); shadow = v; }
    void setResizable(bool v) override { op(u"setResizable"); resizable = v; }
    void setTitleBarStyle(TitleBarStyle, bool) override { op(u"setTitleBarStyle"); }
    void setTitle(const QString& t) override { op(u"setTitle"); title = t; }
    void setBrightness(Brightness) override { op(u"setBrightness"); }
    void show() override { op(u"show"); visible = true; }
    void hide() override { op(u"hide"); visible = false; }
    void focus() override { op(u"focus"); }
    bool isVisible() const override { return visible; }
    void startDragging() override { op(u"startDragging"); }
    void setIgnoreMouseEvents(bool ignore, bool) override;
    void setPreventClose(bool) override { op(u"setPreventClose"); }

private:
    void op(QStringView name) const;
};

class FakeScreenService final : public ScreenService {
public:
    // The displays were changed: tell the listeners as the platform would.
    void notifyChanged() { Q_EMIT displaysChanged(); }
    std::vector<ScreenDisplay> list;
    bool failing = false;
    QPointF cursor;

    std::vector<ScreenDisplay> displays() const override;
    QPointF cursorScreenPoint() const override { return cursor; }
};

// A native channel whose methods are the handlers given; a method without one is "not
// implemented" by the host.
class FakeNativeChannel final : public NativeChannel {
public:
    explicit FakeNativeChannel(QString name) : m_name(std::move(name)) {}
    QString name() const override { return m_name; }
    QVariant invokeMethod(const QString& method, const QVariantMap& arguments) override;

    std::map<QString, std::function<QVariant(const QVariantMap&)>> handlers;
    QList<QPair<QString, QVariantMap>> calls;

private:
    QString m_name;
};

// A display: full rectangle and work area (the full rectangle when omitted).
ScreenDisplay makeDisplay(const QString& name, const QRectF& full, std::optional<QRectF> work = std::nullopt);

// Installs the fakes as the desktop platform and a fresh window controller (over a real,
// temporary preference file) as the process-wide one while it lives.
class FakeDesktop final {
public:
    FakeDesktop();
    ~FakeDesktop();
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    FakeWindowService window;
    FakeScreenService screens;
    FakeNativeChannel frameChannel{ChannelNames::windowFrame};
    FakeNativeChannel mouseChannel{ChannelNames::windowMouseEvents};
    TempPrefs prefs;
    WindowController controller{prefs.store()};

private:
    DesktopPlatform m_previous;
};

} // namespace tamora::test
