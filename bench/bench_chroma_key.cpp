// Cost of keying one decoded video frame of the largest pet (450 x 450) on one core.
#include "media/chroma_key.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace tamora;

namespace {
// A green-screen frame with a pet-like blob in the middle and a soft edge between them.
QImage greenScreenFrame(int side) {
    QImage frame(side, side, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(0, 214, 40));
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient has the same radius as the ellipse, so its last stop, the backdrop green, falls
    // exactly on the rim. With side 450 the radius is 157.5, and fur turns to green between 141.75
    // and 157.5 pixels from the centre, a band of about 16.
    QRadialGradient fur(QPointF(side / 2.0, side / 2.0), side * 0.35);
    fur.setColorAt(0.0, QColor(236, 180, 130));
    fur.setColorAt(0.9, QColor(200, 140, 90));
    fur.setColorAt(1.0, QColor(0, 214, 40));
    p.setBrush(fur);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(side / 2.0, side / 2.0), side * 0.35, side * 0.35);
    return frame;
}

void BM_KeyPixelsInPlace(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const QImage source = greenScreenFrame(side);
    const ChromaKeyer* keyer = ChromaKeyer::shared();
    QImage work = source.copy();
    for (auto _ : state) {
        state.PauseTiming();
        // Keying overwrites the pixels, so each round needs a fresh copy; without it, later rounds
        // would key a frame that is already keyed. The clock is paused so that the copy is not
        // measured.
        work = source.copy();
        state.ResumeTiming();
        // Rows of a 32-bit QImage carry no padding, so the frame can be passed as one run: 450 *
        // 450 = 202,500 pixels.
        keyer->keyPixels(reinterpret_cast<std::uint32_t*>(work.bits()), std::size_t(side) * std::size_t(side));
        benchmark::DoNotOptimize(work.constBits());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_KeyPixelsInPlace)->Arg(150)->Arg(450)->Unit(benchmark::kMicrosecond);

// What the video surface does per frame: a keyed copy of the decoded frame.
void BM_KeyFrameCopy(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const QImage source = greenScreenFrame(side);
    for (auto _ : state) {
        QImage keyed = keyFrame(source, ChromaKeyer::shared());
        benchmark::DoNotOptimize(keyed.constBits());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_KeyFrameCopy)->Arg(450)->Unit(benchmark::kMicrosecond);

// What the clip player does per decoded picture of a 256 px clip: key it at its own size, give the
// outline its inner colour, scale the keyed picture to the drawn size (150 px at 100 %, 450 px at
// 300 %). A cached loop pays this once per picture; a clip over the cache budget at every frame.
void BM_KeyedPictureForTheSprite(benchmark::State& state) {
    const int drawn = static_cast<int>(state.range(0));
    const QImage source = greenScreenFrame(256);
    for (auto _ : state) {
        QImage keyed = source.copy();
        ChromaKeyer::shared()->keyPixels(reinterpret_cast<std::uint32_t*>(keyed.bits()), std::size_t(256 * 256));
        extendEdgeColours(keyed);
        keyed = keyed.scaled(drawn, drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(keyed.constBits());
    }
}
BENCHMARK(BM_KeyedPictureForTheSprite)->Arg(150)->Arg(450)->Unit(benchmark::kMicrosecond);

void BM_ColorMatrixFallback(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const QImage source = greenScreenFrame(side);
    for (auto _ : state) {
        // The null keyer is the only difference from BM_KeyFrameCopy, so the two times can be
        // compared directly.
        QImage keyed = keyFrame(source, nullptr);
        benchmark::DoNotOptimize(keyed.constBits());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_ColorMatrixFallback)->Arg(450)->Unit(benchmark::kMicrosecond);

void BM_BuildKeyTable(benchmark::State& state) {
    for (auto _ : state) {
        // The keyer goes out of scope inside the loop, so releasing it is timed along with
        // building it.
        auto keyer = ChromaKeyer::create(kGreenScreenKeyParameters);
        benchmark::DoNotOptimize(keyer.get());
    }
}
BENCHMARK(BM_BuildKeyTable)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
