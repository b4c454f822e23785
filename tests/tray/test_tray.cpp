// The app menu model, the tray popup protocol and the tray host with a fake notification area.
#include "core/app/app_scope.h"
#include "base/await_blocking.h"
#include "core/window/pet_scale.h"
#include "features/tray/app_menu.h"
#include "features/tray/widgets/tray_host.h"
#include "features/tray/widgets/tray_menu_popup.h"
#include "features/tray/windows_tray_menu_controller.h"
#include "support/fake_tray.h"
#include "support/log_capture.h"
#include "support/test_cloud.h"

#include <QCloseEvent>
#include <QSlider>
#include <QtTest>

using namespace tamora;
using tamora::test::FakeSystemTray;
using tamora::test::FakeTrayMenuChannel;
using tamora::test::LogCapture;
using tamora::test::TestCloud;

namespace {
QStringList describe(const QList<AppMenuEntry>& entries) {
    QStringList out;
    for (const AppMenuEntry& e : entries) {
        if (e.separator) out << QStringLiteral("-");
        else if (e.scale) out << QStringLiteral("scale %1").arg(*e.scalePercent);
        else out << (e.action ? appMenuActionLabel(*e.action) : e.label.value_or(QString()));
    }
    return out;
}

struct Host {
    TestCloud cloud;
    AppScope scope{AppScopeOverrides{.repository = &cloud.prefs.repository()}};
    QWidget window;
    FakeSystemTray* tray;
    FakeTrayMenuChannel* channel;
    std::unique_ptr<TrayHost> host;
    int exitCode = -1;

    explicit Host(bool available) {
        auto t = std::make_unique<FakeSystemTray>();
        t->available = available;
        tray = t.get();
        auto c = std::make_unique<FakeTrayMenuChannel>();
        channel = c.get();
        host = std::make_unique<TrayHost>(scope, window, std::move(t), std::move(c));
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
};

void TestTray::menuEntries() {
    QCOMPARE(describe(buildAppMenuEntries(false, 100, false)),
             (QStringList{"Tamora赛博陪伴", "-", "我的宠物", "宠物广场", "-", "scale 100", "-", "显示桌宠", "-", "关闭软件"}));
    QCOMPARE(describe(buildAppMenuEntries(true, 103, true)),
             (QStringList{"Tamora赛博陪伴", "-", "我的宠物", "宠物广场", "-", "scale 105", "-", "返回设置", "-", "退出登录", "-", "关闭软件"}));
    QCOMPARE(describe(buildAppMenuEntries(true, 100, true, {.petVisible = false})).at(7), QStringLiteral("显示桌宠"));
    // The pet's own context menu.
    QCOMPARE(describe(buildAppMenuEntries(true, 100, false, {.includeModeAction = false, .replaceLogoutWithHidePet = true})).mid(7),
             (QStringList{"隐藏宠物", "-", "关闭软件"}));
    QVERIFY(buildAppMenuEntries(false, 100, false).at(0).disabled);
    QCOMPARE(appMenuActionForKey(QStringLiteral("pet_zoom_in")), std::optional(AppMenuAction::zoomIn));
    QCOMPARE(appMenuActionForKey(QStringLiteral("close_app")), std::optional(AppMenuAction::closeApp));
    QVERIFY(!appMenuActionForKey(QStringLiteral("Plaza")));
}

void TestTray::popupProtocol() {
    const QVariantMap args = WindowsTrayMenuController::encodeShowArguments(buildAppMenuEntries(false, 250, false), 250);
    QCOMPARE(args.value(QStringLiteral("scale")).toInt(), 250);
    QCOMPARE(args.value(QStringLiteral("min")).toInt(), 25);
    QCOMPARE(args.value(QStringLiteral("max")).toInt(), 300);
    QCOMPARE(args.value(QStringLiteral("step")).toInt(), 10);
    const QVariantList items = args.value(QStringLiteral("items")).toList();
    QCOMPARE(items.at(0).toMap(), (QVariantMap{{"type", "item"}, {"key", QVariant()}, {"label", "Tamora赛博陪伴"}, {"disabled", true}}));
    QCOMPARE(items.at(1).toMap(), (QVariantMap{{"type", "separator"}}));
    QCOMPARE(items.at(2).toMap(), (QVariantMap{{"type", "item"}, {"key", "pet_library"}, {"label", "我的宠物"}, {"disabled", false}}));
    QCOMPARE(items.at(5).toMap(), (QVariantMap{{"type", "scale"}, {"label", "宠物大小（250%）"}}));

    QVERIFY(!WindowsTrayMenuController::decodeResult(QVariant(), 100));
    const auto dismissed = WindowsTrayMenuController::decodeResult(QVariantMap{{"scale", 163}, {"key", QVariant()}}, 100);
    QCOMPARE(dismissed, std::optional(WindowsTrayMenuResult{165, std::nullopt}));
    const auto chosen = WindowsTrayMenuController::decodeResult(QVariantMap{{"scale", "x"}, {"key", "plaza"}}, 100);
    QCOMPARE(chosen, std::optional(WindowsTrayMenuResult{100, QStringLiteral("plaza")}));
}

void TestTray::noTrayClosesNormally() {
    LogCapture log;
    Host h(false);
    QVERIFY(!h.host->isTrayReady());
    QVERIFY(!h.scope.trayReadyProvider().state()); // the pet's menu offers no "hide" then
    QCOMPARE(log.linesStartingWith(QStringLiteral("[TrayHost] tray init skipped: ")).size(), 1);
    h.tray->click(); // no entries: nothing opens
    QVERIFY(h.channel->shows.isEmpty());
    QVERIFY(h.window.close());
    QVERIFY(!h.window.isVisible());
}

void TestTray::trayMenuDrivesTheApp() {
    Host h(true);
    QVERIFY(h.host->isTrayReady());
    QVERIFY(h.scope.trayReadyProvider().state());
    QCOMPARE(h.tray->toolTip, QStringLiteral("Tamora赛博陪伴"));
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
    QCOMPARE(h.scope.petScaleProvider().state(), 160);
    h.channel->answer(QVariantMap{{"scale", 160}, {"key", QVariant()}});
    QTRY_VERIFY(!h.host->isMenuShowing());
    QCOMPARE(h.scope.petScaleProvider().state(), 160);

    // A zoom key from the scale row, then "我的宠物" shows the window on the "my" tab.
    h.tray->click();
    QTRY_COMPARE(h.channel->shows.size(), 2);
    QCOMPARE(h.channel->shows.at(1).value(QStringLiteral("scale")).toInt(), 160);
    h.channel->answer(QVariantMap{{"scale", 160}, {"key", "pet_zoom_in"}});
    QTRY_COMPARE(h.scope.petScaleProvider().state(), 165);
    QTRY_VERIFY(!h.host->isMenuShowing());
    h.tray->click();
    QTRY_COMPARE(h.channel->shows.size(), 3);
    h.channel->answer(QVariantMap{{"scale", 165}, {"key", "pet_library"}});
    QTRY_VERIFY(h.window.isVisible());
    QCOMPARE(h.scope.homeTabProvider().state(), HomeTab::my);

    // Signing in elsewhere updates the menu before it opens next.
    awaitBlocking(h.cloud.client().tokenStore().save(QStringLiteral("tok")));
    h.scope.authSessionRevisionProvider().set(h.scope.authSessionRevisionProvider().state() + 1);
    QTRY_VERIFY(describe(h.host->entries()).contains(QStringLiteral("退出登录")));

    // A failing popup is logged and the next click opens it again.
    LogCapture log;
    h.channel->outcome = TrayMenuChannel::Outcome::platformError;
    h.tray->click();
    QTRY_COMPARE(log.linesStartingWith(QStringLiteral("[WindowsTrayMenu] show failed: ")).size(), 1);
    QTRY_VERIFY(!h.host->isMenuShowing());
    h.channel->outcome = TrayMenuChannel::Outcome::ok;
    h.tray->click();
    QTRY_COMPARE(h.channel->shows.size(), 5);
    h.channel->answer(QVariantMap{{"scale", 165}, {"key", "close_app"}});
    QTRY_COMPARE(h.exitCode, 0);
    QVERIFY(h.tray->removed);
}

void TestTray::popupSliderReachesEverySize() {
    TrayMenuPopupChannel channel;
    QList<int> reported;
    connect(&channel, &TrayMenuChannel::methodCalled, this,
            [&reported](const QString& method, const QVariant& value) {
                if (method == u"scaleChanged") reported << value.toInt();
            });
    QVariantMap args =
        WindowsTrayMenuController::encodeShowArguments(buildAppMenuEntries(true, 165, false), 165);
    QVariant closed;
    bool done = false;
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
    for (int v = 25; v <= 300; v += 5) {
        slider->setValue(v);
        expected << v;
    }
    QCOMPARE(reported, expected);
    reported.clear();
    slider->setValue(163);
    QCOMPARE(slider->value(), 165);
    QCOMPARE(reported, QList<int>{165});

    channel.popup()->close();
    QTRY_VERIFY(done);
    QCOMPARE(closed.toMap().value(QStringLiteral("scale")).toInt(), 165);
}

QTEST_MAIN(TestTray)
#include "test_tray.moc"
