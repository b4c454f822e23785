// Creating a pet on a real X server: signed in to devcloud, a photo through the picker, the
// standard version paid with devcloud's pay command, the stages watched to completion and
// "放出桌面" pressed; the pet window then plays the new pet's idle clip keyed from green.
#include "app/widgets/native_window_setup.h"
#include "app/widgets/tamora_app.h"
#include "base/await_blocking.h"
#include "core/app/app_scope.h"
#include "core/state/draft_pet_notifier.h"
#include "core/state/wizard_step_notifier.h"
#include "core/window/window_controller.h"
#include "features/desktop_pet/widgets/desktop_pet_shell.h"
#include "features/desktop_pet/widgets/pet_clip_players.h"
#include "features/desktop_pet/widgets/pet_sprite.h"
#include "features/onboarding/widgets/onboarding_form_page.h"
#include "features/orders/pet_order_service.h"
#include "features/pet/pet_creation_service.h"
#include "support/devcloud_fixture.h"
#include "support/fake_file_picker.h"
#include "support/media_files.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

// The session bus of the tray probe and the media stack's audio and GLib state live until exit;
// they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libpulse.so\nleak:libglib-2.0.so\nleak:libgstreamer-1.0.so\nleak:libgobject-2.0.so\n";
}

using namespace tamora;
using tamora::test::DevCloud;
using tamora::test::FakeFilePicker;

namespace {
// Presses a control the way assistive technology does.
void pressAccessibly(QWidget* widget) {
    QVERIFY(widget);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface && iface->actionInterface());
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

template <typename T>
T* named(QWidget& root, const char* name) {
    return root.findChild<T*>(QString::fromLatin1(name));
}
} // namespace

class TestX11CreatePet final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("XDG_DATA_HOME", m_home.path().toUtf8()); }
    void createPetAndReleaseIt();

private:
    QTemporaryDir m_home;
};

void TestX11CreatePet::createPetAndReleaseIt() {
    DevCloud cloud;
    cloud.signIn();
    FakeFilePicker picker;
    QTemporaryDir photos;
    PetOrderService orders(cloud.client(), PetCreationService::makeDefault());
    setPetOrderServiceForTesting(&orders);
    WindowController controller(cloud.prefs().store());
    WindowController::setInstanceForTesting(&controller);

    AppScope scope({.repository = &cloud.prefs().repository()});
    TamoraApp app(scope);
    prepareAndShowWindow(false, 100);
    QTRY_VERIFY(app.isVisible()); // shown once the window is ready, after this event-loop turn
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    scope.appModeProvider().enterSetupMode();
    QTRY_COMPARE(app.shownMode(), AppMode::setup);

    // The form: a name, a photo through the picker, submit.
    auto* name = named<QLineEdit>(app, "pet_name_field");
    QVERIFY(name);
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("Mimi"));
    // An orange photo: opaque and far from green in the middle of every clip.
    picker.queue({tamora::test::writePhoto(photos.path(), QStringLiteral("cat.jpg"), QColor(200, 90, 40), "JPEG", 256)});
    auto* panel = app.findChild<PetImageUploadPanel*>();
    QVERIFY(panel);
    pressAccessibly(named<QWidget>(app, "pet_image_add"));
    QTRY_COMPARE(scope.draftPetProvider().state().uploadedImagePaths.size(), 1);
    pressAccessibly(named<QWidget>(app, "submit_customization"));
    QTRY_COMPARE(scope.wizardStepProvider().state(), 1);

    // Standard version, create: the payment code shows while the order waits.
    pressAccessibly(named<QWidget>(app, "version_card_standard"));
    pressAccessibly(named<QWidget>(app, "create_pet_button"));
    QTRY_VERIFY_WITH_TIMEOUT(scope.wizardStepProvider().state() == 2, 30000);
    QTRY_VERIFY(named<QWidget>(app, "payment_qr_card")->isVisible());
    const QString orderId = scope.activePetOrderProvider().state()->orderId;

    // Paid from outside; the stages run to the done page.
    QVERIFY(cloud.pay(orderId));
    QTRY_VERIFY_WITH_TIMEOUT(scope.wizardStepProvider().state() == 3, 60000);
    const Pet pet = scope.draftPetProvider().state();
    QVERIFY(pet.generatedAssetPaths.at("idle").endsWith(QStringLiteral(".mp4")));
    QTRY_VERIFY(named<QWidget>(app, "generation_done_video"));

    // Released: the pet window plays the new pet's idle clip, keyed from green.
    pressAccessibly(named<QWidget>(app, "release_to_desktop_button"));
    QTRY_COMPARE_WITH_TIMEOUT(app.shownMode(), AppMode::pet, 10000);
    auto* shell = app.findChild<DesktopPetShell*>();
    QVERIFY(shell);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<VideoSprite*>(shell->sprite()->clipView()), 10000);
    auto* video = qobject_cast<VideoSprite*>(shell->sprite()->clipView());
    QTRY_VERIFY_WITH_TIMEOUT(!video->shownSources().isEmpty(), 15000);
    QCOMPARE(video->shownSources().last(), pet.generatedAssetPaths.at("idle"));

    // The clip's green border is see-through, the photo in its middle is not.
    QImage frame;
    QTRY_VERIFY_WITH_TIMEOUT((frame = video->grab().toImage().convertToFormat(QImage::Format_ARGB32),
                              qAlpha(frame.pixel(frame.width() / 2, frame.height() / 2)) > 200),
                             15000);
    const QRgb middle = frame.pixel(frame.width() / 2, frame.height() / 2);
    QVERIFY2(qRed(middle) > qGreen(middle), "the middle shows the photo, not green");
    QCOMPARE(qAlpha(frame.pixel(2, 2)), 0);

    WindowController::setInstanceForTesting(nullptr);
    setPetOrderServiceForTesting(nullptr);
}

QTEST_MAIN(TestX11CreatePet)
#include "test_x11_create_pet.moc"
