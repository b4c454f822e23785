/*
 * Tells which foreground window of another program fills its monitor, and emits changed() when
 * that answer or its bounds change. One hook reports foreground changes for the monitor's whole
 * life, and a second follows moves and resizes of the window that watch() last chose. Both call
 * onWinEvent, which passes events to the monitors in a shared list, and onWindowEvent() filters
 * them before refresh() recomputes the state. Out-of-context hooks deliver through the message
 * loop of the thread that set them, so that thread must keep pumping messages.
 */
#include "platform/win/win_fullscreen_monitor.h"

#include "base/log.h"

#include <QGuiApplication>
#include <QList>
#include <QScreen>

#include "base/windows_api.h"
#include <shellapi.h>

namespace tamora {

namespace {
// The hooks' callback has no user pointer: the live monitors (all on the UI thread).
QList<WinFullscreenMonitor*>& monitors() {
    static QList<WinFullscreenMonitor*> list;
    return list;
}

void CALLBACK onWinEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
    for (WinFullscreenMonitor* monitor : monitors()) monitor->onWindowEvent(event, window, object, child);
}

// Desktop windows can span a whole monitor, so refresh() rules them out before comparing
// rectangles.
bool isDesktop(HWND window) {
    if (window == GetDesktopWindow() || window == GetShellWindow()) return true;
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    return wcscmp(name, L"Progman") == 0 || wcscmp(name, L"WorkerW") == 0;
}

// A rectangle in device pixels as Qt's logical pixels, on the screen that holds it.
QRectF logicalRect(const RECT& r) {
    const QPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    for (QScreen* screen : QGuiApplication::screens()) {
        const qreal ratio = screen->devicePixelRatio();
        const QRect logical = screen->geometry();
        // Qt keeps a screen's top-left corner in device pixels and scales from there.
        const QRect device(logical.topLeft(), logical.size() * ratio);
        if (device.contains(centre)) {
            // With a screen at (1920, 0), logical size 1280x720 and ratio 1.5, the device size is
            // 1920x1080. A rectangle from (1920, 0) to (3840, 1080) has its centre (2880, 540)
            // inside and becomes 1280x720 at (1920, 0).
            return QRectF(QPointF(logical.topLeft()) + (QPointF(r.left, r.top) - QPointF(logical.topLeft())) / ratio,
                          QSizeF(r.right - r.left, r.bottom - r.top) / ratio);
        }
    }
    return QRectF(r.left, r.top, r.right - r.left, r.bottom - r.top);
}
} // namespace

WinFullscreenMonitor::WinFullscreenMonitor(QObject* parent) : FullscreenMonitor(parent) {
    m_foregroundHook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, onWinEvent, 0, 0,
                                       WINEVENT_OUTOFCONTEXT);
    if (!m_foregroundHook) {
        logError(u"FullscreenMonitor", u"hook", QStringLiteral("SetWinEventHook failed (%1)").arg(GetLastError()));
        return;
    }
    // Joins the list only once the hook exists; refresh() then picks up the window already in
    // front, which the hook does not report.
    monitors().append(this);
    refresh();
}

WinFullscreenMonitor::~WinFullscreenMonitor() {
    // Leaving the list keeps later callbacks from reaching a destroyed monitor.
    monitors().removeAll(this);
    if (m_locationHook) UnhookWinEvent(static_cast<HWINEVENTHOOK>(m_locationHook));
    if (m_foregroundHook) UnhookWinEvent(static_cast<HWINEVENTHOOK>(m_foregroundHook));
}

void WinFullscreenMonitor::onWindowEvent(unsigned long event, void* window, long object, long child) {
    if (event == EVENT_SYSTEM_FOREGROUND) {
        refresh();
    } else if (event == EVENT_OBJECT_LOCATIONCHANGE && window == m_watched && object == OBJID_WINDOW &&
               child == CHILDID_SELF) {
        refresh();
    }
}

// Moves and resizes are followed for the foreground window's own thread only, so the pointer
// moving and other programs' windows wake nobody.
void WinFullscreenMonitor::watch(void* window) {
    if (window == m_watched) return;
    m_watched = window;
    if (m_locationHook) {
        UnhookWinEvent(static_cast<HWINEVENTHOOK>(m_locationHook));
        m_locationHook = nullptr;
    }
    if (!window) return;
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(static_cast<HWND>(window), &process);
    if (thread == 0 || process == GetCurrentProcessId()) return;
    m_locationHook = SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, nullptr, onWinEvent,
                                     process, thread, WINEVENT_OUTOFCONTEXT);
}

void WinFullscreenMonitor::refresh() {
    HWND window = GetForegroundWindow();
    DWORD process = 0;
    if (window) GetWindowThreadProcessId(window, &process);
    const bool candidate = window && process != GetCurrentProcessId() && !isDesktop(window) &&
                           IsWindowVisible(window) && !IsIconic(window);
    // Watched even while not fullscreen, so that growing to cover the monitor later triggers
    // another refresh.
    watch(candidate ? window : nullptr);
    quint64 fullscreen = 0;
    QRectF bounds;
    if (candidate) {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        RECT rect{};
        HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
        if (monitor && GetMonitorInfoW(monitor, &info) && GetWindowRect(window, &rect)) {
            const RECT& screen = info.rcMonitor;
            // Reaching past the edges still counts: on a 1920x1080 monitor at the origin, (-8, -8)
            // to (1928, 1088) covers it, while a bottom edge of 1040 does not.
            const bool covers = rect.left <= screen.left && rect.top <= screen.top && rect.right >= screen.right &&
                                rect.bottom >= screen.bottom;
            QUERY_USER_NOTIFICATION_STATE state{};
            // The shell's state names no window, so it is credited to the foreground one, with the
            // whole monitor as bounds.
            const bool exclusive = SUCCEEDED(SHQueryUserNotificationState(&state)) &&
                                   (state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE);
            if (covers || exclusive) {
                fullscreen = reinterpret_cast<quint64>(window);
                bounds = logicalRect(screen);
            }
        }
    }
    // Many location events can arrive during one drag, so an unchanged result stays silent. The
    // fields are set before the signal so that slots read the new state.
    if (fullscreen == m_fullscreen && bounds == m_bounds) return;
    m_fullscreen = fullscreen;
    m_bounds = bounds;
    Q_EMIT changed();
}

} // namespace tamora
