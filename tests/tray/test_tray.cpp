// The app menu model, the tray popup protocol and the tray host with a fake notification area.
#include "core/app/app_scope.h"
#include "base/await_blocking.h"
#include "core/window/pet_scale.h"
#include "features/tray/app_menu.h"
#include "features/tray/widgets/tray_host.h"
#include "features/tray/widgets/tray_menu_popup.h"
#include "features/tray/windows_tray_menu_controller.h"
#include "core/window/fullscreen_avoidance.h"
#include "platform/fullscreen_monitor.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/qt/xdg_autostart.h"
#include "support/fake_tray.h"
#include "support/log_capture.h"
#include "support/test_cloud.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using tamora::test::FakeSystemTray;
using tamora::test::FakeTrayMenuChannel;
using tamora::test::LogCapture;
using tamora::test::TestCloud;

namespace {
// Flattens a menu into one string per entry, so a whole layout can be compared in one list. An
// action row shows its action's label, and a row without an action, such as the title, falls back
// to its own label. The disabled and checked states don't appear here, so the tests check those on
// the entries themselves.
QStringList describe(const QList<AppMenuEntry>& entries) {
    QStringList out;
    for (const AppMenuEntry& e : entries) {
        if (e.separator) out << QStringLiteral("-");
        else if (e.scale) out << QStringLiteral("scale %1").arg(*e.scalePercent);
        else out << (e.action ? appMenuActionLabel(*e.action) : e.label.value_or(QString()));
    }
    return out;
}

// Reports support but no window, so the fullscreen row is offered while nothing is fullscreen.
// Without support the row would be missing, and the tests that count rows from the end of the menu
// would hit the wrong ones.
class WatchingFullscreenMonitor final : public FullscreenMonitor {
public:
    bool isSupported() const override { return true; }
    quint64 fullscreenWindow() const override { return 0; }
};

// Member order matters: the scope holds a pointer into cloud, and the tray host is built on scope
// and window. Members are destroyed in reverse, so the host goes first and cloud last.
struct Host {
    TestCloud cloud;
    AppScope scope{AppScopeOverrides{.repository = &cloud.prefs.repository()}};
    QWidget window;
    // The raw tray and channel pointers own nothing. They are taken before the unique_ptrs move
    // into the TrayHost, and are valid only as long as the fakes live there.
    FakeSystemTray* tray;
    FakeTrayMenuChannel* channel;
    std::unique_ptr<TrayHost> host;
    // Starts at -1 so that a later 0 proves the exit action really ran.
    int exitCode = -1;

    // The monitor factory and the availability flag have to be set before the TrayHost is built,
    // because its readiness is checked right after construction.
    explicit Host(bool available) {
        // A desktop that tells fullscreen windows (the tray offers its switch only there).
        platformServices().createFullscreenMonitor = [] { return std::make_unique<WatchingFullscreenMonitor>(); };
        auto t = std::make_unique<FakeSystemTray>();
        t->available = available;
        tray = t.get();
        auto c = std::make_unique<FakeTrayMenuChannel>();
        channel = c.get();
        host = std::make_unique<TrayHost>(scope, window, std::move(t), std::move(c));
        // Records the exit code in the fixture instead of ending the test process.
        appWindowActions().exit = [this](int code) { exitCode = code; };
        window.show();
    }
};
} // namespace

class TestTray final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menuEntries();
    void popupProtocol();
    void noTrayClosesNormally();
    void trayMenuDrivesTheApp();
    void popupSliderReachesEverySize();
    void desktopRowsStandBeforeClosing();
    void autostartRowWritesAndRemovesTheEntry();
    void hideOnFullscreenChoiceIsStored();
};

void TestTray::menuEntries() {
    // Signed out, so there is no "退出登录" row. The last argument is false, which gives the "显示桌宠"
    // mode row.
    QCOMPARE(describe(buildAppMenuEntries(false, 100, false)),
             (QStringList{"Tamora赛博陪伴", "-", "我的宠物", "宠物广场", "-", "scale 100", "-", "显示桌宠", "-", "关闭软件"}));
    // Signed in, which adds the logout row with its separator. The scale is rounded to the nearest
    // multiple of 5, so 103 becomes 105.
    QCOMPARE(describe(buildAppMenuEntries(true, 103, true)),
             (QStringList{"Tamora赛博陪伴", "-", "我的宠物", "宠物广场", "-", "scale 105", "-", "返回设置", "-", "退出登录", "-", "关闭软件"}));
    // Index 7 is the mode row: title, separator, two links, separator, scale and separator come
    // before it. With the pet not visible it reads "显示桌宠" even though the third argument is true.
    QCOMPARE(describe(buildAppMenuEntries(true, 100, true, {.petVisible = false})).at(7), QStringLiteral("显示桌宠"));
    // The pet's own context menu.
    QCOMPARE(describe(buildAppMenuEntries(true, 100, false, {.includeModeAction = false, .replaceLogoutWithHidePet = true})).mid(7),
             (QStringList{"隐藏宠物", "-", "关闭软件"}));
    // The title row is there to be read, not chosen.
    QVERIFY(buildAppMenuEntries(false, 100, false).at(0).disabled);
    QCOMPARE(appMenuActionForKey(QStringLiteral("pet_zoom_in")), std::optional(AppMenuAction::zoomIn));
    QCOMPARE(appMenuActionForKey(QStringLiteral("close_app")), std::optional(AppMenuAction::closeApp));
    // Keys match exactly, case included. An unknown key gives an empty optional, not some default
    // action.
    QVERIFY(!appMenuActionForKey(QStringLiteral("Plaza")));
}

// Pins the map format in both directions: menu entries become show arguments, and the popup's
// reply becomes a result. A changed key name or value type on either side fails here.
void TestTray::popupProtocol() {
    const QVariantMap args = WindowsTrayMenuController::encodeShowArguments(buildAppMenuEntries(false, 250, false), 250);
    QCOMPARE(args.value(QStringLiteral("scale")).toInt(), 250);
    QCOMPARE(args.value(QStringLiteral("min")).toInt(), 25);
    QCOMPARE(args.value(QStringLiteral("max")).toInt(), 300);
    QCOMPARE(args.value(QStringLiteral("step")).toInt(), 10);
    const QVariantList items = args.value(QStringLiteral("items")).toList();
    // The title has no action, yet its map still holds a "key" entry with an invalid QVariant.
    // Leaving the entry out would make the maps unequal.
    QCOMPARE(items.at(0).toMap(), (QVariantMap{{"type", "item"}, {"key", QVariant()}, {"label", "Tamora赛博陪伴"}, {"disabled", true}}));
    QCOMPARE(items.at(1).toMap(), (QVariantMap{{"type", "separator"}}));
    QCOMPARE(items.at(2).toMap(), (QVariantMap{{"type", "item"}, {"key", "pet_library"}, {"label", "我的宠物"}, {"disabled", false}}));
    // The scale row carries only its type and a finished label. The number itself travels once, in
    // the top-level "scale" value.
    QCOMPARE(items.at(5).toMap(), (QVariantMap{{"type", "scale"}, {"label", "宠物大小（250%）"}}));

    // A reply that is no map yields no result at all, unlike a dismissal, which still reports a
    // scale.
    QVERIFY(!WindowsTrayMenuController::decodeResult(QVariant(), 100));
    // A null key means nothing was chosen, but the slider position still counts: 163 is rounded to
    // 165. The 100 is a fallback and isn't used here.
    const auto dismissed = WindowsTrayMenuController::decodeResult(QVariantMap{{"scale", 163}, {"key", QVariant()}}, 100);
    QCOMPARE(dismissed, std::optional(WindowsTrayMenuResult{165, std::nullopt}));
    // The unreadable scale "x" falls back to the 100 passed in, and the chosen key is kept all the
    // same.
    const auto chosen = WindowsTrayMenuController::decodeResult(QVariantMap{{"scale", "x"}, {"key", "plaza"}}, 100);
    QCOMPARE(chosen, std::optional(WindowsTrayMenuResult{100, QStringLiteral("plaza")}));
}

void TestTray::noTrayClosesNormally() {
    // The capture has to exist before the Host, since the skipped tray is logged while the host is
    // being built.
    LogCapture log;
    Host h(false);
    QVERIFY(!h.host->isTrayReady());
    QVERIFY(!h.scope.trayReadyProvider().state()); // the pet's menu offers no "hide" then
    QCOMPARE(log.linesStartingWith(QStringLiteral("[TrayHost] tray init skipped: ")).size(), 1);
    h.tray->click(); // no entries: nothing opens
    QVERIFY(h.channel->shows.isEmpty());
    // close() returns true here because the close is accepted. With a tray ready the same call
    // returns false and the window is only hidden.
    QVERIFY(h.window.close());
    QVERIFY(!h.window.isVisible());
}

// One Host runs through the whole sequence, so each step builds on the one before: the hidden
// window, the scale of 160 and then 165, and the running count of popups shown.
void TestTray::trayMenuDrivesTheApp() {
    Host h(true);
    QVERIFY(h.host->isTrayReady());
    QVERIFY(h.scope.trayReadyProvider().state());
    QCOMPARE(h.tray->toolTip, QStringLiteral("Tamora赛博陪伴"));
    // The entries arrive after construction, so the test runs the event loop until they are there.
    QTRY_VERIFY(!h.host->entries().isEmpty());
    QVERIFY(!describe(h.host->entries()).contains(QStringLiteral("退出登录")));

    // Closing the window hides it to the tray.
    QVERIFY(!h.window.close());
    QVERIFY(!h.window.isVisible());

    // Slider moves resize live; the final result with the same scale and no key changes nothing more.
    h.tray->click();
    QTRY_COMPARE(h.channel->shows.size(), 1);
    QVERIFY(h.host->isMenuShowing());
    h.channel->slide(130);
    h.channel->slide(160);
    // Compared without waiting: a slide has to reach the scale before slide() returns, or the pet
    // would lag behind the drag.
    QCOMPARE(h.scope.petScaleProvider().state(), 160);
    h.channel->answer(QVariantMap{{"scale", 160}, {"key", QVariant()}});
    QTRY_VERIFY(!h.host->isMenuShowing());
    QCOMPARE(h.scope.petScaleProvider().state(), 160);

    // A zoom key from the scale row, then "我的宠物" shows the window on the "my" tab.
    h.tray->click();
    QTRY_COMPARE(h.channel->shows.size(), 2);
    // The second popup opens at 160, so the arguments are built from the current scale on each
    // opening, not kept from the first one.
    QCOMPARE(h.channel->shows.at(1).value(QStringLiteral("scale")).toInt(), 160);
    // The zoom key works on top of the scale in the same reply: 160 plus one step of 5 gives 165.
    h.channel->answer(QVariantMap{{"scale", 160}, {"key", "pet_zoom_in"}});
    QTRY_COMPARE(h.scope.petScaleProvider().state(), 165);
    QTRY_VERIFY(!h.host->isMenuShowing());
    h.tray->click();
    QTRY_COMPARE(h.channel->shows.size(), 3);
    h.channel->answer(QVariantMap{{"scale", 165}, {"key", "pet_library"}});
    // The window has been hidden since the close above, so becoming visible proves that the key
    // brought it back.
    QTRY_VERIFY(h.window.isVisible());
    QCOMPARE(h.scope.homeTabProvider().state(), HomeTab::my);

    // Signing in elsewhere updates the menu before it opens next.
    awaitBlocking(h.cloud.client().tokenStore().save(QStringLiteral("tok")));
    // The token is saved first and the revision raised after it, so that the rebuilt menu already
    // finds the new session.
    h.scope.authSessionRevisionProvider().set(h.scope.authSessionRevisionProvider().state() + 1);
    QTRY_VERIFY(describe(h.host->entries()).contains(QStringLiteral("退出登录")));

    // A failing popup is logged and the next click opens it again.
    LogCapture log;
    h.channel->outcome = TrayMenuChannel::Outcome::platformError;
    h.tray->click();
    QTRY_COMPARE(log.linesStartingWith(QStringLiteral("[WindowsTrayMenu] show failed: ")).size(), 1);
    // The showing flag has to drop after a failure too. The outcome is switched back only then, so
    // the next click starts a fresh popup.
    QTRY_VERIFY(!h.host->isMenuShowing());
    h.channel->outcome = TrayMenuChannel::Outcome::ok;
    h.tray->click();
    // Five, because the failed attempt was recorded as well: three earlier popups, the failure and
    // this one.
    QTRY_COMPARE(h.channel->shows.size(), 5);
    h.channel->answer(QVariantMap{{"scale", 165}, {"key", "close_app"}});
    QTRY_COMPARE(h.exitCode, 0);
    QVERIFY(h.tray->removed);
}

// Uses the real popup channel instead of the fake, so the slider's own rounding and the reply on
// closing are what is tested.
void TestTray::popupSliderReachesEverySize() {
    TrayMenuPopupChannel channel;
    QList<int> reported;
    // Connected before the popup opens, so a report sent merely by setting the first position
    // would be caught by the isEmpty check below.
    connect(&channel, &TrayMenuChannel::methodCalled, this,
            [&reported](const QString& method, const QVariant& value) {
                if (method == u"scaleChanged") reported << value.toInt();
            });
    QVariantMap args =
        WindowsTrayMenuController::encodeShowArguments(buildAppMenuEntries(true, 165, false), 165);
    QVariant closed;
    bool done = false;
    // The lambda captures nothing and takes what it needs as parameters, because the closure is
    // gone after this statement while the coroutine is still suspended. The arguments are copied
    // into the coroutine; the three references need locals that outlive it, so the test waits for
    // done before returning.
    [](TrayMenuPopupChannel& channel, QVariantMap args, QVariant& closed, bool& done) -> QCoro::Task<> {
        const TrayMenuChannel::Reply reply = co_await channel.invokeShow(args);
        closed = reply.result;
        done = true;
    }(channel, args, closed, done);
    QTRY_VERIFY(channel.popup());
    auto* slider = channel.popup()->findChild<QSlider*>(QStringLiteral("tray_scale_slider"));
    QVERIFY(slider);
    QCOMPARE(slider->value(), 165); // opens at a 5-step size without moving
    QVERIFY(reported.isEmpty());

    // A drag can land on every size from 25 to 300 in steps of 5, and on nothing in between.
    QList<int> expected;
    // Runs through 56 sizes. Each differs from the one before, and the first, 25, differs from the
    // opening 165, so each should be reported exactly once.
    for (int v = 25; v <= 300; v += 5) {
        slider->setValue(v);
        expected << v;
    }
    QCOMPARE(reported, expected);
    reported.clear();
    // The slider moves from 300 to a size between two steps. It settles on 165 and reports just
    // that, not the raw 163 first.
    slider->setValue(163);
    QCOMPARE(slider->value(), 165);
    QCOMPARE(reported, QList<int>{165});

    // Closing without a choice still completes the pending call, and the reply carries the last
    // slider position.
    channel.popup()->close();
    QTRY_VERIFY(done);
    QCOMPARE(closed.toMap().value(QStringLiteral("scale")).toInt(), 165);
}

void TestTray::desktopRowsStandBeforeClosing() {
#ifdef Q_OS_WIN
    // Offscreen under Wine the popup is deactivated as soon as it shows (it closes dismissed);
    // on the Windows platform it is not. Unchecked there until a real Windows run.
    QSKIP("the offscreen popup loses activation under Wine");
#endif
    const AppMenuDesktopRows rows{.hideOnFullscreen = true, .autostart = false};
    const QList<AppMenuEntry> tray = buildAppMenuEntries(true, 100, true, {.desktopRows = rows});
    QCOMPARE(describe(tray).mid(7), (QStringList{"返回设置", "-", "退出登录", "-", "找回宠物", "全屏时隐藏", "开机启动", "-", "关闭软件"}));
    // Counted from the top, 11 is "找回宠物", 12 "全屏时隐藏" and 13 "开机启动". An empty checked marks a plain
    // row, while false marks a switch that is off.
    QCOMPARE(tray.at(12).checked, std::optional(true));
    QCOMPARE(tray.at(13).checked, std::optional(false));
    QVERIFY(!tray.at(11).checked); // a plain row
    // Where the desktop cannot tell a fullscreen window, the switch that could not work is gone.
    const QList<AppMenuEntry> blind =
        buildAppMenuEntries(true, 100, true, {.desktopRows = AppMenuDesktopRows{.fullscreenWatch = false}});
    QCOMPARE(describe(blind).mid(11), (QStringList{"找回宠物", "开机启动", "-", "关闭软件"}));

    // Switch rows carry their state to the popup; every other row keeps its encoding.
    const QVariantList items = WindowsTrayMenuController::encodeShowArguments(tray, 100).value("items").toList();
    QCOMPARE(items.at(13).toMap(), (QVariantMap{{"type", "item"}, {"key", "autostart"}, {"label", "开机启动"}, {"disabled", false}, {"checked", false}}));
    // The entry is absent, not false, since its presence is what tells a switch from a plain row.
    QVERIFY(!items.at(11).toMap().contains("checked"));

    // In the popup the switch rows are checkable buttons named by their text, and pressing one
    // through the accessibility bridge chooses it like a click.
    TrayMenuPopupChannel channel;
    QVariant closed;
    bool done = false;
    [](TrayMenuPopupChannel& channel, QVariantMap args, QVariant& closed, bool& done) -> QCoro::Task<> {
        const TrayMenuChannel::Reply reply = co_await channel.invokeShow(args);
        closed = reply.result;
        done = true;
    }(channel, WindowsTrayMenuController::encodeShowArguments(tray, 100), closed, done);
    QTRY_VERIFY(channel.popup());
    // The buttons are found by object name: "tray_item_" followed by the row's key.
    auto* hide = channel.popup()->findChild<QPushButton*>(QStringLiteral("tray_item_hide_on_fullscreen"));
    auto* autostart = channel.popup()->findChild<QPushButton*>(QStringLiteral("tray_item_autostart"));
    QVERIFY(hide && autostart);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(autostart);
    QVERIFY(a11y);
    QCOMPARE(a11y->text(QAccessible::Name), QStringLiteral("开机启动"));
    QVERIFY(a11y->state().checkable);
    QVERIFY(!a11y->state().checked);
    QVERIFY(QAccessible::queryAccessibleInterface(hide)->state().checked);
    a11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(done);
    QCOMPARE(closed.toMap().value("key").toString(), QStringLiteral("autostart"));
}

void TestTray::autostartRowWritesAndRemovesTheEntry() {
#ifdef Q_OS_WIN
    QSKIP("the XDG entry is Linux's; Windows' Run value is tested in test_win_desktop");
#endif
    QTemporaryDir config;
    // Points the autostart folder into the temporary directory, so the test leaves the user's own
    // entry alone.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // The space in the path is deliberate: the Exec line must quote the program, or it would be
    // split into two words.
    const QString program = QStringLiteral("/opt/Tamora Apps/tamora");
    platformServices().createAutostart = [program] { return std::make_unique<XdgAutostart>(program); };
    const QString entry = config.filePath(QStringLiteral("autostart/tamora.desktop"));
    // Counted from the end, where autostart, a separator and the close row stand, so rows that
    // come and go higher up don't shift it.
    const auto autostartRow = [](const Host& h) { return h.host->entries().at(h.host->entries().size() - 3).checked; };

    {
        Host h(true);
        QTRY_VERIFY(!h.host->entries().isEmpty());
        QCOMPARE(autostartRow(h), std::optional(false)); // off by default
        // Picks the autostart row once. The argument is the total number of popups this Host has
        // shown so far, hence 1 and then 2. A failed check inside returns from the lambda only,
        // not from the test.
        const auto choose = [&h](int shows) {
            h.tray->click();
            QTRY_COMPARE(h.channel->shows.size(), shows);
            h.channel->answer(QVariantMap{{"scale", 100}, {"key", "autostart"}});
            QTRY_VERIFY(!h.host->isMenuShowing());
        };
        choose(1);
        QVERIFY(QFileInfo::exists(entry));
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(text.contains(QStringLiteral("Exec=\"/opt/Tamora Apps/tamora\"\n")));
        QTRY_COMPARE(autostartRow(h), std::optional(true));

        // The same key toggles: with the entry present, choosing the row again deletes the file.
        choose(2);
        QVERIFY(!QFileInfo::exists(entry));
        QTRY_COMPARE(autostartRow(h), std::optional(false));

        // The row shows what the session will do, whoever wrote the entry.
        QVERIFY(QDir().mkpath(QFileInfo(entry).absolutePath()));
        QFile outside(entry);
        QVERIFY(outside.open(QIODevice::WriteOnly));
        // Hidden=true makes a desktop entry count as deleted, so the row has to read as off
        // although the file exists.
        outside.write("[Desktop Entry]\nType=Application\nExec=tamora\nHidden=true\n");
        outside.close();
        h.tray->click();
        QTRY_COMPARE(h.channel->shows.size(), 3);
        // Looks at the arguments sent to the popup, not just the host's entries, to prove that the
        // state is current at the moment of opening.
        QCOMPARE(h.channel->shows.at(2).value("items").toList().at(h.host->entries().size() - 3).toMap().value("checked"),
                 QVariant(false));
        // An invalid reply holds no choice, so the outside entry isn't toggled.
        h.channel->answer(QVariant());
        QTRY_VERIFY(!h.host->isMenuShowing());
    }

    // A folder that cannot be written: one clear line, the row stays unchecked, nothing half-written.
    QVERIFY(QDir(config.filePath(QStringLiteral("autostart"))).removeRecursively());
    // A plain file now takes the folder's name, so the folder can't be created. Unlike removed
    // permissions, this also stops a test run as root.
    QFile blocker(config.filePath(QStringLiteral("autostart")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    {
        LogCapture log;
        Host h(true);
        QTRY_VERIFY(!h.host->entries().isEmpty());
        h.tray->click();
        QTRY_COMPARE(h.channel->shows.size(), 1);
        h.channel->answer(QVariantMap{{"scale", 100}, {"key", "autostart"}});
        QTRY_COMPARE(log.linesStartingWith(QStringLiteral("[AppMenu] autostart error: ")).size(), 1);
        QTRY_VERIFY(!h.host->isMenuShowing());
        QCOMPARE(autostartRow(h), std::optional(false));
    }
    // Factory and environment belong to the whole process, so both are put back for the tests that
    // follow.
    platformServices().createAutostart = nullptr;
    qunsetenv("XDG_CONFIG_HOME");
}

void TestTray::hideOnFullscreenChoiceIsStored() {
    PreferenceStore& prefs = preferenceStore();
    // Clears what earlier runs may have stored, so the first Host really shows the default.
    QVERIFY(prefs.remove(DesktopPrefKeys::hideOnFullscreen));
    {
        Host h(true);
        QTRY_VERIFY(!h.host->entries().isEmpty());
        // Fourth from the end, just above the autostart row.
        QCOMPARE(h.host->entries().at(h.host->entries().size() - 4).checked, std::optional(true)); // on by default
        h.tray->click();
        QTRY_COMPARE(h.channel->shows.size(), 1);
        h.channel->answer(QVariantMap{{"scale", 100}, {"key", "hide_on_fullscreen"}});
        QTRY_COMPARE(h.host->entries().at(h.host->entries().size() - 4).checked, std::optional(false));
        // The choice is stored as the integer 0. The comparison covers the type too, so a stored
        // bool would not match.
        QCOMPARE(prefs.get(DesktopPrefKeys::hideOnFullscreen), std::optional<PrefValue>(qint64(0)));
    }
    {
        Host h(true); // read back on the next run
        QVERIFY(!h.scope.fullscreenAvoidanceProvider().enabled());
    }
    // A stored value that makes no sense counts as on, with one line.
    QVERIFY(prefs.set(DesktopPrefKeys::hideOnFullscreen, QStringLiteral("yes please")));
    // Captures before the Host is built, because the setting is read and the error logged during
    // construction.
    LogCapture log;
    Host h(true);
    QVERIFY(h.scope.fullscreenAvoidanceProvider().enabled());
    QCOMPARE(log.linesStartingWith(QStringLiteral("[FullscreenAvoidance] load setting error: ")).size(), 1);
}

QTEST_MAIN(TestTray)
#include "test_tray.moc"
