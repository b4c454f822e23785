// Framing the pet on a photo before upload: the box's rules, the box moved and resized with the
// mouse, the keyboard and assistive technology, and the framed part being what devcloud receives.
#include "base/await_blocking.h"
#include "core/app/app_scope.h"
#include "core/state/draft_pet_notifier.h"
#include "features/onboarding/photo_framing.h"
#include "features/onboarding/widgets/onboarding_form_page.h"
#include "features/onboarding/widgets/photo_frame_dialog.h"
#include "features/orders/pet_order_service.h"
#include "features/pet/pet_creation_service.h"
#include "support/devcloud_fixture.h"
#include "support/fake_file_picker.h"
#include "support/screen_shots.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using namespace tamora::PhotoFraming;

namespace {
const QSize kPhoto(400, 300);

// 400 x 300: the left half red, the right half blue.
QString writeTwoColourPhoto(const QString& dir) {
    QImage photo(kPhoto, QImage::Format_RGB32);
    photo.fill(Qt::red);
    QPainter(&photo).fillRect(QRect(200, 0, 200, 300), Qt::blue);
    const QString path = QDir(dir).filePath(QStringLiteral("two.png"));
    photo.save(path);
    return path;
}

// Whether every pixel of `image` is close to `colour` (a few pixels at a cut may blend).
bool allNear(const QImage& image, QColor colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) > 40) {
                return false;
            }
        }
    }
    return true;
}

void dragFrom(QWidget* widget, QPointF from, QPointF to) {
    QTest::mousePress(widget, Qt::LeftButton, {}, from.toPoint());
    QTest::mouseMove(widget, ((from + to) / 2).toPoint());
    QTest::mouseMove(widget, to.toPoint());
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to.toPoint());
}

QAccessibleActionInterface* actionsOf(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->actionInterface() : nullptr;
}
} // namespace

Q_DECLARE_METATYPE(QRect)

class TestPhotoFraming final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("XDG_DATA_HOME", m_home.path().toUtf8()); }
    void boxRules_data();
    void boxRules();
    void boxFollowsMouseKeysAndAssistiveTechnology();
    void framedPartIsWhatDevcloudReceives();

private:
    QTemporaryDir m_home;
};

void TestPhotoFraming::boxRules_data() {
    QTest::addColumn<QRect>("from");
    QTest::addColumn<uint>("edges");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("expected");
    const QRect whole(QPoint(0, 0), kPhoto);
    QTest::newRow("moves whole") << QRect(0, 0, 200, 150) << uint(Edge::all) << QPoint(50, 30) << QRect(50, 30, 200, 150);
    QTest::newRow("moving stops at the photo's edge, size kept")
        << QRect(100, 100, 200, 150) << uint(Edge::all) << QPoint(500, 500) << QRect(200, 150, 200, 150);
    QTest::newRow("left side in") << whole << uint(Edge::left) << QPoint(120, 0) << QRect(120, 0, 280, 300);
    QTest::newRow("right side stops at the photo") << QRect(0, 0, 200, 300) << uint(Edge::right) << QPoint(500, 0) << whole;
    QTest::newRow("a side stays the minimum from the other")
        << QRect(0, 0, 100, 100) << uint(Edge::right) << QPoint(-200, 0) << QRect(0, 0, 16, 100);
    QTest::newRow("corner") << whole << uint(Edge::left | Edge::top) << QPoint(40, 30) << QRect(40, 30, 360, 270);
    QTest::newRow("no box is the whole photo") << QRect() << uint(Edge::all) << QPoint(0, 0) << whole;
    QTest::newRow("too small grows to the minimum") << QRect(10, 10, 5, 5) << uint(Edge::all) << QPoint(0, 0) << QRect(10, 10, 16, 16);
    QTest::newRow("off the photo comes back") << QRect(390, 290, 100, 100) << uint(Edge::all) << QPoint(0, 0) << QRect(300, 200, 100, 100);
}

void TestPhotoFraming::boxRules() {
    QFETCH(QRect, from);
    QFETCH(uint, edges);
    QFETCH(QPoint, delta);
    QFETCH(QRect, expected);
    QCOMPARE(dragged(from, edges, delta, kPhoto), expected);
}

void TestPhotoFraming::boxFollowsMouseKeysAndAssistiveTechnology() {
    QImage shown(kPhoto, QImage::Format_RGB32);
    shown.fill(Qt::darkCyan);
    PhotoFrameEditor editor(shown, kPhoto);
    editor.resize(424, 324); // the photo drawn at its own size, 12 px in
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QCOMPARE(editor.frame(), QRect(QPoint(0, 0), kPhoto)); // the whole photo to begin with

    // Mouse: the left edge dragged in, then the box dragged by its middle.
    QRectF box = editor.frameArea();
    dragFrom(&editor, QPointF(box.left() + 1, box.center().y()), QPointF(box.left() + 101, box.center().y()));
    QCOMPARE(editor.frame(), QRect(100, 0, 300, 300));
    box = editor.frameArea();
    dragFrom(&editor, box.center(), box.center() + QPointF(-60, 0));
    QCOMPARE(editor.frame(), QRect(40, 0, 300, 300));

    // Keyboard: arrows move by a step (6 px here), Shift + arrows move the right and bottom sides.
    QTest::keyClick(&editor, Qt::Key_Right);
    QCOMPARE(editor.frame(), QRect(46, 0, 300, 300));
    QTest::keyClick(&editor, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&editor, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(editor.frame(), QRect(46, 0, 294, 294));

    // Assistive technology: the same steps as actions, and the box read as the description.
    QAccessibleActionInterface* actions = actionsOf(&editor);
    QVERIFY(actions);
    for (const QString& name : PhotoFrameEditor::actionNames()) QVERIFY2(actions->actionNames().contains(name), qPrintable(name));
    actions->doAction(QStringLiteral("下移"));
    actions->doAction(QStringLiteral("变窄"));
    QCOMPARE(editor.frame(), QRect(46, 6, 288, 294));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&editor);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("框选爱宠"));
    QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("框选范围：距左边 12%、距上边 2%，宽 72%、高 98%"));
    actions->doAction(QStringLiteral("整张照片"));
    QCOMPARE(editor.frame(), QRect(QPoint(0, 0), kPhoto));
}

// The user frames the blue half of a photo: the file uploaded to devcloud is that half, at its
// size. Framing again starts from the box where it was, and "整张照片" brings the photo back whole.
void TestPhotoFraming::framedPartIsWhatDevcloudReceives() {
    test::DevCloud cloud;
    cloud.signIn();
    test::FakeFilePicker picker;
    QTemporaryDir dir;
    AppScope scope({.repository = &cloud.prefs().repository()});
    OnboardingFormPage page(scope);
    page.resize(480, 900);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    picker.queue({writeTwoColourPhoto(dir.path())});
    page.photoPanel()->pick();
    QTRY_COMPARE(scope.draftPetProvider().state().uploadedImagePaths.size(), 1);
    const QString copy = scope.draftPetProvider().state().uploadedImagePaths.first();

    // The tile's "框选" opens the dialog over the whole photo; the left edge goes to the middle.
    QAbstractButton* frameButton = nullptr;
    QTRY_VERIFY((frameButton = page.photoPanel()->findChild<QAbstractButton*>(QStringLiteral("frame_pet_image"))));
    QTRY_VERIFY(frameButton && frameButton->isVisible());
    QCOMPARE(frameButton->accessibleName(), QStringLiteral("框选爱宠"));
    test::keepShot(page.photoPanel()->grab().toImage(), QStringLiteral("photo-tile"));
    frameButton->click();
    PhotoFrameDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = page.findChild<PhotoFrameDialog*>()) && dialog->isLoaded());
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    PhotoFrameEditor* editor = dialog->editor();
    QCOMPARE(editor->frame(), QRect(QPoint(0, 0), kPhoto));
    const QRectF box = editor->frameArea();
    dragFrom(editor, QPointF(box.left() + 1, box.center().y()), QPointF(box.center().x(), box.center().y()));
    const QRect framed = editor->frame();
    QVERIFY2(std::abs(framed.left() - 200) <= 2 && framed.right() == 399 && framed.height() == 300,
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(framed.x()).arg(framed.y()).arg(framed.width()).arg(framed.height())));
    editor->setFrame(QRect(200, 0, 200, 300)); // exactly the blue half, whatever the rounding above
    test::keepShot(dialog->grab().toImage(), QStringLiteral("photo-frame-dialog"));
    dialog->findChild<QAbstractButton*>(QStringLiteral("photo_frame_confirm"))->click();

    // The framed part takes the photo's place, as a new file in the uploads folder.
    QTRY_VERIFY(scope.draftPetProvider().state().uploadedImagePaths.first() != copy);
    const QString cut = scope.draftPetProvider().state().uploadedImagePaths.first();
    QCOMPARE(QFileInfo(cut).dir(), QFileInfo(copy).dir());
    QCOMPARE(scope.draftPetProvider().state().avatarPath, std::optional<QString>(cut));
    QVERIFY(QFileInfo::exists(copy)); // kept, to frame again
    QTRY_VERIFY(!page.photoPanel()->isFraming());

    // Uploaded with the order: devcloud's stored photo is the blue half.
    PetOrderService orders(cloud.client(), std::make_unique<PetCreationService>(cloud.client(), applicationSupportDirectory(),
                                                                                QStringLiteral("cdn.example.com")));
    scope.draftPetProvider().setName(QStringLiteral("小蓝"));
    awaitBlocking(orders.createOrder(QStringLiteral("frame-1"), scope.draftPetProvider().state(),
                                     LevelingState::initial(PetVersion::standard), PetStats::defaults()));
    QStringList stored; // the photo, and the same photo as the avatar
    QDirIterator it(QDir(cloud.dataDir()).filePath(QStringLiteral("uploads")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) stored << it.next();
    QVERIFY(!stored.isEmpty());
    for (const QString& file : stored) {
        const QImage received(file);
        QCOMPARE(received.size(), QSize(200, 300));
        QVERIFY(allNear(received, Qt::blue));
    }

    // Framing again: the photo as picked, with the box where it was; the whole photo brings the
    // copy as picked back and the framed file goes.
    page.photoPanel()->findChild<QAbstractButton*>(QStringLiteral("frame_pet_image"))->click();
    QTRY_VERIFY((dialog = page.findChild<PhotoFrameDialog*>()) && dialog->isLoaded());
    QCOMPARE(dialog->editor()->frame(), QRect(200, 0, 200, 300));
    dialog->findChild<QAbstractButton*>(QStringLiteral("photo_frame_reset"))->click();
    dialog->findChild<QAbstractButton*>(QStringLiteral("photo_frame_confirm"))->click();
    QTRY_COMPARE(scope.draftPetProvider().state().uploadedImagePaths, QStringList{copy});
    QTRY_VERIFY(!QFileInfo::exists(cut));
    QVERIFY(QFileInfo::exists(copy));

    // A framed photo removed from the form takes the photo it was cut from along.
    page.photoPanel()->findChild<QAbstractButton*>(QStringLiteral("frame_pet_image"))->click();
    QTRY_VERIFY((dialog = page.findChild<PhotoFrameDialog*>()) && dialog->isLoaded());
    dialog->editor()->setFrame(QRect(0, 0, 200, 300));
    dialog->findChild<QAbstractButton*>(QStringLiteral("photo_frame_confirm"))->click();
    QTRY_VERIFY(scope.draftPetProvider().state().uploadedImagePaths.first() != copy);
    const QString red = scope.draftPetProvider().state().uploadedImagePaths.first();
    QTRY_VERIFY(!page.photoPanel()->isFraming());
    QVERIFY(QFileInfo::exists(copy));
    page.photoPanel()->removeAt(0);
    QTRY_VERIFY(scope.draftPetProvider().state().uploadedImagePaths.isEmpty());
    QVERIFY(!QFileInfo::exists(red));
    QVERIFY(!QFileInfo::exists(copy));
}

QTEST_MAIN(TestPhotoFraming)
#include "test_photo_framing.moc"
