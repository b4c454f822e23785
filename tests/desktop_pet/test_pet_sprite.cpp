// The pet sprite with real clips: GIFs stepped frame by frame (one-shot, sleep halves, zero
// durations), H.264 videos through the keyed clip player (swap without showing an abandoned load,
// completion, failures), and the sprite's reactions to the current action.
#include "core/app/app_scope.h"
#include "media/keyed_clip_player.h"
#include "media/widgets/keyed_clip_view.h"
#include "core/state/current_action_notifier.h"
#include "features/desktop_pet/widgets/pet_clip_players.h"
#include "features/desktop_pet/widgets/pet_sprite.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"
#include "support/media_files.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using tamora::test::FakeDesktop;
using tamora::test::LogCapture;
using tamora::test::makeGif;
using tamora::test::makeVideo;

// Drives the clip widgets the pet is drawn with, first each on its own and then through the whole
// sprite. Real GIFs and videos are generated once into a temporary folder, and the tests hand them
// over as clip inputs: a path, a size, a one-shot flag and an optional sleep phase. New inputs
// with the same path steer the running clip, while a new path loads another one. Signals and frame
// positions show the result. The last two tests build an app scope with a stored pet, change the
// current action there and watch the sprite choose, mirror and finish clips.
class TestPetSprite final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void clipKindBySuffix_data();
    void clipKindBySuffix();
    void zeroDurationFramesLast100Ms();
    void oneShotGifCompletesOnceAndHoldsLastFrame();
    void gifKeepsAndDrawsOnlyItsVisiblePart();
    void sleepGifPausesAtHalfAndCompletesOnce();
    void loopingGifWrapsRound();
    void unreadableImageShowsFallback();

    void videoPathChangeDuringLoadNeverShowsAbandonedPlayer();
    void videoOneShotCompletesOnce();
    void videoSleepPausesAtHalf();
    void failingVideoKeepsPreviousClip();

    void spriteFollowsTheCurrentAction();
    void specialActionStartsOncePerClipStart();

private:
    // With the defaults the clip simply loops: no one-shot flag and no sleep phase. An empty phase
    // differs from `inactive`, which holds the clip still.
    ClipInputs gif(const QString& path, bool oneShot = false, std::optional<SleepPlaybackPhase> phase = {}) {
        ClipInputs in;
        in.path = path;
        in.size = 64;
        in.oneShot = oneShot;
        in.sleepPhase = phase;
        return in;
    }

    // Owns the generated files and deletes them when the test object goes, so the paths below are
    // valid only as long as this member lives.
    QTemporaryDir m_dir;
    QString m_oneShotGif;  // 4 frames x 50 ms
    QString m_sleepGif;    // 6 frames x 50 ms: half point 150 ms
    QString m_zeroGif;     // 10 frames without durations
    QString m_videoA;      // 1 s
    QString m_videoB;      // 1 s
    QString m_videoLong;   // 2 s
};

// Qt Test runs this once before the other tests and skips them if it fails, so they can rely on
// the clips being there.
void TestPetSprite::initTestCase() {
    QVERIFY(m_dir.isValid());
    // The last argument is the frame delay in GIF units of 10 ms: 5 gives the 50 ms frames that
    // the timings in the tests below are worked out from.
    m_oneShotGif = makeGif(m_dir.path(), "oneshot.gif", 4, 5);
    m_sleepGif = makeGif(m_dir.path(), "sleep.gif", 6, 5);
    m_zeroGif = makeGif(m_dir.path(), "zero.gif", 10, 0);
    m_videoA = makeVideo(m_dir.path(), "a.mp4", "0x00FF00", 1.0);
    m_videoB = makeVideo(m_dir.path(), "b.MOV", "0x00FF00", 1.0);
    m_videoLong = makeVideo(m_dir.path(), "long.mp4", "0x00FF00", 2.0);
    // An empty path means the clip could not be made. Stopping here gives one clear failure
    // instead of a timeout in each test that needs the clip.
    for (const QString& p : {m_oneShotGif, m_sleepGif, m_zeroGif, m_videoA, m_videoB, m_videoLong}) QVERIFY(!p.isEmpty());
}

// The kinds travel as int, so the enum needs no metatype declaration to be a column type.
void TestPetSprite::clipKindBySuffix_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");
    QTest::newRow("mp4") << "/x/idle.mp4" << int(PetAssetFormat::video);
    QTest::newRow("upper-case MOV") << "C:/pets/IDLE.MOV" << int(PetAssetFormat::video);
    QTest::newRow("webp") << "/x/a.WebP" << int(PetAssetFormat::webp);
    QTest::newRow("gif") << "assets/pets/standard/idle.gif" << int(PetAssetFormat::gif);
    // `gif` doubles as the kind for still images and for paths that name no known format, as this
    // row and the next one show.
    QTest::newRow("png is an image") << "/x/a.png" << int(PetAssetFormat::gif);
    QTest::newRow("no extension") << "/x/clip" << int(PetAssetFormat::gif);
    // Only the last suffix decides: `a.mp4.gif` is a GIF although `.mp4` occurs in it.
    QTest::newRow("mp4 inside the name only") << "/x/a.mp4.gif" << int(PetAssetFormat::gif);
}

void TestPetSprite::clipKindBySuffix() {
    QFETCH(QString, path);
    QFETCH(int, kind);
    QCOMPARE(int(PetSprite::clipKindForPath(path)), kind);
}

// A frame without a duration counts as 100 ms. Ten of them make a clip of 1,000,000 µs, which puts
// the half point at 500,000 µs; taken literally, the zeros would put it at 0.
void TestPetSprite::zeroDurationFramesLast100Ms() {
    ControlledAnimatedImage image;
    image.resize(64, 64);
    image.show();
    image.setInputs(gif(m_zeroGif, false, SleepPlaybackPhase::inactive));
    QCOMPARE(image.frameCount(), 10);
    QCOMPARE(image.halfPointUs(), 500'000);
    QVERIFY(!image.stepping()); // an inactive sleep phase holds the clip
}

// A one-shot clip must report its end a single time and then rest on frame 3, the last of four,
// without wrapping to frame 0.
void TestPetSprite::oneShotGifCompletesOnceAndHoldsLastFrame() {
    ControlledAnimatedImage image;
    image.resize(64, 64);
    image.show();
    QSignalSpy completed(&image, &ControlledAnimatedImage::completed);
    image.setInputs(gif(m_oneShotGif, true));
    QCOMPARE(image.frameCount(), 4);
    QCOMPARE(image.frameIndex(), 0);
    QTRY_COMPARE(completed.count(), 1);
    QCOMPARE(image.frameIndex(), 3);
    const QImage last = image.currentImage();
    // The whole clip lasts 4 x 50 = 200 ms, so 300 ms is enough for a wrongly repeated run to end
    // and be counted.
    QTest::qWait(300);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(image.frameIndex(), 3);
    QVERIFY(!image.stepping());
    QCOMPARE(image.currentImage(), last);
    // Repainting or resizing does not restart it either.
    image.setInputs(gif(m_oneShotGif, true));
    QTest::qWait(100);
    QCOMPARE(completed.count(), 1);
}

// The widget keeps just the opaque part of a frame, yet has to paint it at its old place in the
// full square. The test works out the expected rectangle itself and compares both the kept size
// and the painted position with it.
void TestPetSprite::gifKeepsAndDrawsOnlyItsVisiblePart() {
    // The bundled idle clip: a pet on a transparent square.
    const QString file = QStringLiteral(TAMORA_SOURCE_DIR "/assets/pets/standard/idle.gif");
    QImageReader reader(file);
    const QImage first = reader.read().scaled(150, 150, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRect visible = KeyedClipPlayer::opaqueBounds(first);
    // The clip must have a transparent margin. If the opaque part filled the picture, cropped and
    // uncropped frames would look the same and the checks below would prove nothing.
    QVERIFY(!visible.isEmpty() && visible != first.rect());

    ControlledAnimatedImage image;
    image.resize(150, 150);
    // The widget counts as shown, with layout and show events, but no window appears on the
    // screen.
    image.setAttribute(Qt::WA_DontShowOnScreen);
    image.show();
    ClipInputs inputs;
    inputs.path = file;
    inputs.size = 150;
    inputs.sleepPhase = SleepPlaybackPhase::pausedAtHalf; // holds the first frame
    image.setInputs(inputs);
    QCOMPARE(image.frameIndex(), 0);
    QCOMPARE(image.currentImage().size(), visible.size());
    // Drawn where it stood in the whole picture.
    QImage shot(150, 150, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size starts with undefined pixels. Without the fill, leftovers would
    // count as drawn and spoil the bounds.
    shot.fill(Qt::transparent);
    image.render(&shot);
    const QRect drawn = KeyedClipPlayer::opaqueBounds(shot);
    // Each edge may be off by one pixel, which leaves room for rounding in scaling and painting
    // but not for a crop drawn at the corner or centred.
    QVERIFY2(std::abs(drawn.left() - visible.left()) <= 1 && std::abs(drawn.top() - visible.top()) <= 1 &&
                 std::abs(drawn.right() - visible.right()) <= 1 && std::abs(drawn.bottom() - visible.bottom()) <= 1,
             qPrintable(QStringLiteral("drawn %1,%2 %3x%4").arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height())));
}

// Walks a sleep clip through its phases: play to the half, hold there, then play the rest. Six
// frames of 50 ms make 300 ms, so the half point is 150 ms. The same path is passed in each time,
// and only the phase changes.
void TestPetSprite::sleepGifPausesAtHalfAndCompletesOnce() {
    ControlledAnimatedImage image;
    image.resize(64, 64);
    image.show();
    QSignalSpy half(&image, &ControlledAnimatedImage::sleepHalfReached);
    QSignalSpy completed(&image, &ControlledAnimatedImage::completed);
    image.setInputs(gif(m_sleepGif, false, SleepPlaybackPhase::firstHalf));
    QCOMPARE(image.halfPointUs(), 150'000);
    QTRY_COMPARE(half.count(), 1);
    const int heldAt = image.frameIndex();
    QCOMPARE(heldAt, 2); // three 50 ms frames make the half
    // The widget stops by itself at the half; it does not wait for the caller to answer the signal
    // with `pausedAtHalf`.
    QVERIFY(!image.stepping());

    image.setInputs(gif(m_sleepGif, false, SleepPlaybackPhase::pausedAtHalf));
    // Held for longer than the 150 ms the second half has left, so a clip that ran on would show
    // up as another frame or a completion.
    QTest::qWait(200);
    QCOMPARE(image.frameIndex(), heldAt);
    QCOMPARE(completed.count(), 0);

    // Waking continues from the half point, not from the start.
    image.setInputs(gif(m_sleepGif, false, SleepPlaybackPhase::secondHalf));
    // The second half shows frame 2 again for 50 ms and then frames 3 to 5 for 150 ms. The clock
    // therefore goes from 150 ms to 350 ms, not to the clip's plain length of 300 ms.
    QTRY_COMPARE(completed.count(), 1);
    QCOMPARE(image.frameIndex(), 5);
    // The frame held at the half is shown once more before the clip moves on.
    QCOMPARE(image.elapsedUs(), 350'000);
    QTest::qWait(150);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(half.count(), 1);
}

// The same file as in the one-shot test, now without the flag: it has to start over, keep stepping
// and never report completion.
void TestPetSprite::loopingGifWrapsRound() {
    ControlledAnimatedImage image;
    image.resize(64, 64);
    image.show();
    QSignalSpy completed(&image, &ControlledAnimatedImage::completed);
    image.setInputs(gif(m_oneShotGif));
    // Waiting for the last frame first matters: frame 0 is also where the clip starts, so only a 0
    // seen after a 3 proves the wrap.
    QTRY_COMPARE(image.frameIndex(), 3);
    QTRY_COMPARE(image.frameIndex(), 0);
    QCOMPARE(completed.count(), 0);
    QVERIFY(image.stepping());
}

void TestPetSprite::unreadableImageShowsFallback() {
    // Has to exist before the inputs are set, since the error line is logged during that call.
    LogCapture log;
    const QString broken = m_dir.filePath("broken.gif");
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("GIF89a not really");
    // Closing writes the buffered bytes to disk, so the widget reads the whole broken file. It
    // begins with a GIF signature but has no usable picture behind it.
    file.close();
    ControlledAnimatedImage image;
    image.resize(64, 64);
    image.show();
    image.setInputs(gif(broken, true));
    // Checked without waiting: an image that cannot be read is known as an error by the time
    // `setInputs` returns.
    QVERIFY(image.hasError());
    QCOMPARE(log.linesStartingWith("[PetSprite] controlled image error for " + broken + ": ").size(), 1);
    // The fallback paw is drawn in the middle of the square.
    const QImage shot = image.grab().toImage();
    // Either of two points near the centre is enough, so the check does not hang on one exact
    // pixel of the shape. The corner must stay transparent.
    QVERIFY(qAlpha(shot.pixel(32, 32)) > 0 || qAlpha(shot.pixel(30, 34)) > 0);
    QCOMPARE(qAlpha(shot.pixel(1, 1)), 0);
}

// Replaces the path before the first video has loaded. Both calls run without returning to the
// event loop, so the first player is still pending when the second one takes its place.
void TestPetSprite::videoPathChangeDuringLoadNeverShowsAbandonedPlayer() {
    VideoSprite video;
    video.resize(64, 64);
    video.show();
    ClipInputs a;
    a.path = m_videoA;
    a.size = 64;
    video.setInputs(a);
    // A QPointer turns null when its object is deleted, which lets the test see the abandoned
    // player go without touching freed memory.
    QPointer<KeyedClipPlayer> abandoned = video.pendingPlayer();
    QVERIFY(abandoned);
    ClipInputs b = a;
    b.path = m_videoB;
    video.setInputs(b);
    QVERIFY(video.pendingPlayer() != abandoned);
    QTRY_VERIFY_WITH_TIMEOUT(video.activePlayer() != nullptr, 10000);
    // This list records what has been on screen, so even a brief showing of the first video would
    // leave its path here. Looking only at the active player could miss that.
    QCOMPARE(video.shownSources(), QStringList{m_videoB});
    QTRY_VERIFY(abandoned.isNull()); // disposed, not left playing in the background
    QTest::qWait(300);
    QCOMPARE(video.shownSources(), QStringList{m_videoB});
    // The shown frame is keyed: the green screen is transparent, the middle is not.
    QTRY_VERIFY(!video.view()->frame().isNull());
    const QImage keyed = video.view()->frame();
    QCOMPARE(qAlpha(keyed.pixel(2, 2)), 0);
    QCOMPARE(qAlpha(keyed.pixel(32, 32)), 255);
}

void TestPetSprite::videoOneShotCompletesOnce() {
    VideoSprite video;
    video.resize(64, 64);
    video.show();
    QSignalSpy completed(&video, &VideoSprite::completed);
    ClipInputs in;
    in.path = m_videoA;
    in.oneShot = true;
    video.setInputs(in);
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 10000);
    // Half a second of further event handling gives a repeated end signal the chance to arrive
    // before the count is checked again.
    QTest::qWait(500);
    QCOMPARE(completed.count(), 1);
    // Its last frame stays on screen.
    QVERIFY(!video.view()->frame().isNull());
}

// The video counterpart of the GIF sleep test. A video's clock runs on its own, so positions are
// checked against limits and not exact values.
void TestPetSprite::videoSleepPausesAtHalf() {
    VideoSprite video;
    video.resize(64, 64);
    video.show();
    QSignalSpy half(&video, &VideoSprite::sleepHalfReached);
    QSignalSpy completed(&video, &VideoSprite::completed);
    ClipInputs in;
    in.path = m_videoLong;
    in.sleepPhase = SleepPlaybackPhase::firstHalf;
    video.setInputs(in);
    QTRY_COMPARE_WITH_TIMEOUT(half.count(), 1, 10000);
    // The clip lasts 2 s, so its half is 1,000,000 µs. The signal may come a little after that
    // point but not before it.
    QVERIFY(video.activePlayer()->positionUs() >= 1'000'000);
    in.sleepPhase = SleepPlaybackPhase::pausedAtHalf;
    video.setInputs(in);
    const qint64 heldAt = video.activePlayer()->positionUs();
    QTest::qWait(400);
    // A clip still playing would advance by about 400 ms during the wait. The 150 ms limit allows
    // a small late movement and still tells the two apart.
    QVERIFY(video.activePlayer()->positionUs() - heldAt < 150'000);
    QCOMPARE(completed.count(), 0);
    in.sleepPhase = SleepPlaybackPhase::secondHalf;
    video.setInputs(in);
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 10000);
    QCOMPARE(half.count(), 1);
    QCOMPARE(video.shownSources().size(), 1); // the phases never reload the clip
}

// A video that cannot be opened must not take away the one on screen. The error is logged, but the
// widget reports it as its own state only when it has no earlier clip to show.
void TestPetSprite::failingVideoKeepsPreviousClip() {
    LogCapture log;
    VideoSprite video;
    video.resize(64, 64);
    video.show();
    ClipInputs in;
    in.path = m_videoA;
    video.setInputs(in);
    QTRY_VERIFY_WITH_TIMEOUT(video.activePlayer() != nullptr, 10000);
    KeyedClipPlayer* shown = video.activePlayer();
    in.path = m_dir.filePath("missing.mp4");
    video.setInputs(in);
    // The log line is the sign to wait for: the active player stays the same throughout, so
    // checking it earlier would pass before the load had failed.
    QTRY_VERIFY_WITH_TIMEOUT(!log.linesStartingWith("[PetSprite] video playback error for " + in.path + ": ").isEmpty(),
                             10000);
    QCOMPARE(video.activePlayer(), shown);
    QVERIFY(!video.hasError());

    // Without a previous clip the fallback is shown.
    VideoSprite fresh;
    fresh.resize(64, 64);
    fresh.show();
    fresh.setInputs(in);
    QTRY_VERIFY_WITH_TIMEOUT(fresh.hasError(), 10000);
    QVERIFY(fresh.activePlayer() == nullptr);
}

namespace {
// Overrides for a scope that starts with a saved pet. The pet owns clips only for the actions
// named in `assets`, which is how the tests below decide what the sprite can show.
AppScopeOverrides storedPet(const AssetPathMap& assets) {
    AppScopeOverrides overrides;
    StoredPetState state;
    state.pet.id = "pet-1";
    state.pet.name = "团子";
    state.pet.generatedAssetPaths = assets;
    state.stats = PetStats::defaults();
    overrides.storedPet = state;
    return overrides;
}
} // namespace

void TestPetSprite::spriteFollowsTheCurrentAction() {
    FakeDesktop desktop;
    test::TempPrefs prefs;
    AppScopeOverrides overrides = storedPet({{"idle", m_sleepGif}, {"feed", m_oneShotGif}, {"walk_left", m_sleepGif}});
    // Only a pointer is handed over, so `prefs` is declared before the scope: locals are destroyed
    // in reverse order, and the repository outlives its user.
    overrides.repository = &prefs.repository();
    AppScope scope(overrides);
    PetSprite sprite(scope);
    sprite.resize(64, 64);
    sprite.setSpriteSize(64);
    sprite.show();
    auto* idle = qobject_cast<ControlledAnimatedImage*>(sprite.clipView());
    QVERIFY(idle);

    CurrentActionNotifier& current = scope.currentActionProvider();
    QSignalSpy changes(&current, &Notifier::changed);
    current.setAction(ActionAnimations::byKey("feed"));
    // The feed clip plays once and the pet returns to idle by itself, exactly once.
    QTRY_COMPARE(current.state().key(), QString("idle"));
    // The two changes are idle to feed and feed back to idle. A completion handled twice would add
    // a third.
    QCOMPARE(changes.count(), 2);

    // Walking right mirrors the walking clip (drawn facing left); walking left does not.
    scope.idleWalkDirectionProvider().set(IdleWalkDirection::right);
    current.setAction(ActionAnimations::byKey("walk_left"));
    auto* walk = qobject_cast<ControlledAnimatedImage*>(sprite.clipView());
    QVERIFY(walk && walk->mirrored());
    // The direction changes while the walk is running, and the same widget must follow at once,
    // without a new clip.
    scope.idleWalkDirectionProvider().set(IdleWalkDirection::left);
    QVERIFY(!walk->mirrored());

    // An action without a clip of the pet's own leaves the square empty.
    current.setAction(ActionAnimations::byKey("play"));
    QVERIFY(sprite.clipView() == nullptr);
}

// Starting the mischief clip puts its key into the in-window overlay state. The test clears that
// state by hand, so a value found there later can only come from another start.
void TestPetSprite::specialActionStartsOncePerClipStart() {
    FakeDesktop desktop;
    test::TempPrefs prefs;
    AppScopeOverrides overrides = storedPet({{"idle", m_sleepGif}, {"mischief", m_oneShotGif}});
    overrides.repository = &prefs.repository();
    AppScope scope(overrides);
    PetSprite sprite(scope);
    sprite.resize(64, 64);
    sprite.show();
    auto& overlay = scope.inWindowOverlayProvider();

    scope.currentActionProvider().setAction(ActionAnimations::byKey("mischief"));
    QTRY_COMPARE(overlay.state(), std::optional<QString>("mischief"));
    // Rebuilds of the same clip (walk direction, sleep phase) do not start it again.
    overlay.set(std::nullopt);
    scope.idleWalkDirectionProvider().set(IdleWalkDirection::right);
    scope.idleWalkDirectionProvider().set(IdleWalkDirection::left);
    QTest::qWait(50);
    QCOMPARE(overlay.state(), std::nullopt);
    // The next start of the clip does.
    scope.currentActionProvider().setAction(ActionAnimations::byKey("idle"));
    // Going through idle ends the first mischief clip, so this is a new start although the path is
    // the same as before.
    scope.currentActionProvider().setAction(ActionAnimations::byKey("mischief"));
    QTRY_COMPARE(overlay.state(), std::optional<QString>("mischief"));
}

// Creates the application object and runs the test slots. The moc output is included below because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestPetSprite)
#include "test_pet_sprite.moc"
