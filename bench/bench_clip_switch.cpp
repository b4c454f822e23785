// How long the pet takes from the press that starts an action to the first keyed picture of the
// action's clip on screen: the idle clip plays (450 px, 25 frames a second, green screen, drawn
// at 150 px) and the feed clip is set; timed until the sprite shows the new player. Also the
// time to decode and key a whole 4 s loop into the cache (done on the player's own thread).
#include "media/keyed_clip_player.h"
#include "features/desktop_pet/widgets/pet_clip_players.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace tamora;

namespace {

QTemporaryDir& clipDir() {
    static QTemporaryDir dir;
    return dir;
}

// A 450 px H.264 green-screen clip with a moving shape, `seconds` long at 25 frames a second.
QString makeClip(const QString& name, double seconds, const QString& shape) {
    const QString path = clipDir().filePath(name);
    if (QFileInfo::exists(path)) return path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "color=c=0x00D628:s=450x450:r=25:d=" + QString::number(seconds), "-vf",
                  "drawbox=x='150+40*sin(2*PI*t/4)':y=150:w=150:h=200:color=" + shape + ":t=fill", "-c:v", "libx264",
                  "-pix_fmt", "yuv420p", "-movflags", "+faststart", path});
    ffmpeg.waitForFinished(120000);
    return ffmpeg.exitCode() == 0 ? path : QString();
}

// Runs the event loop until `done` holds (or 5 s pass).
template <typename F>
void spinUntil(F done) {
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void BM_IdleToFeedFirstFrame(benchmark::State& state) {
    const QString idle = makeClip("idle.mp4", 4, "0xC88C5A");
    const QString feed = makeClip("feed.mp4", 2, "0x5A8CC8");
    if (idle.isEmpty() || feed.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the clips");
        return;
    }
    VideoSprite sprite;
    sprite.resize(150, 150);
    sprite.show();
    for (auto _ : state) {
        ClipInputs in;
        in.path = idle;
        in.size = 150;
        sprite.setInputs(in);
        spinUntil([&] { return sprite.shownSources().size() > 0 && sprite.shownSources().last() == idle; });
        // The idle clip plays a moment, as it does before a press.
        QElapsedTimer playing;
        playing.start();
        spinUntil([&] { return playing.elapsed() >= 300; });
        QElapsedTimer clock;
        clock.start();
        in.path = feed;
        in.oneShot = true;
        sprite.setInputs(in);
        spinUntil([&] { return sprite.shownSources().last() == feed; });
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_IdleToFeedFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CacheWholeIdleLoop(benchmark::State& state) {
    const QString idle = makeClip("idle.mp4", 4, "0xC88C5A");
    for (auto _ : state) {
        KeyedClipPlayer player;
        QElapsedTimer clock;
        clock.start();
        player.setSource(idle, 150, true);
        spinUntil([&] { return player.cachingWholeLoop() || player.hasError(); });
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        state.counters["cached_MB"] = static_cast<double>(player.heldBytes()) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_CacheWholeIdleLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
