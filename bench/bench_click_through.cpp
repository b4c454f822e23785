// The click-through poll runs 50 times a second for the life of the pet, and the hit mask is
// rebuilt 4 times a second: both must stay cheap, and a poll tick must not allocate.
#include "core/window/alpha_mask.h"
#include "core/window/click_through_controller.h"
#include "core/window/click_through_region.h"
#include "core/window/window_controller.h"
#include "platform/desktop_platform.h"
#include "platform/qt/qt_screen_service.h"
#include "platform/qt/widgets/qt_native_channels.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {
std::atomic<long> g_allocations{0};
} // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace tamora;

namespace {

constexpr int kSide = 450; // the sprite at 300 %, captured at one mask pixel per logical pixel

// A capture whose pet is a disc in the middle, with a soft edge.
std::vector<std::uint8_t> petCapture() {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kSide * kSide * 4), 0);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const int dx = x - kSide / 2;
            const int dy = y - kSide / 2;
            const int d2 = dx * dx + dy * dy;
            rgba[static_cast<std::size_t>((y * kSide + x) * 4 + 3)] = d2 < 150 * 150 ? 255 : d2 < 152 * 152 ? 20 : 0;
        }
    }
    return rgba;
}

void BM_AlphaMaskFrom450Capture(benchmark::State& state) {
    const std::vector<std::uint8_t> rgba = petCapture();
    for (auto _ : state) {
        AlphaMask mask = AlphaMask::fromRgba(kSide, kSide, rgba.data(), kSide * 4);
        benchmark::DoNotOptimize(mask);
    }
    state.SetLabel("450x450 RGBA -> AlphaMask");
}
BENCHMARK(BM_AlphaMaskFrom450Capture)->Unit(benchmark::kMicrosecond);

void BM_BothMasksFrom450Image(benchmark::State& state) {
    const std::vector<std::uint8_t> rgba = petCapture();
    const QImage capture(rgba.data(), kSide, kSide, kSide * 4, QImage::Format_RGBA8888_Premultiplied);
    for (auto _ : state) {
        CapturedPetMasks masks = masksFromCapture(capture);
        benchmark::DoNotOptimize(masks);
    }
    state.SetLabel("450x450 QImage -> PetAlphaMask + AlphaMask");
}
BENCHMARK(BM_BothMasksFrom450Image)->Unit(benchmark::kMicrosecond);

// The input shape handed to the X server after a capture that changed: the opaque disc grown by
// the hit radius, one rectangle per run of equal rows.
void BM_InputShapeFrom450Mask(benchmark::State& state) {
    const std::vector<std::uint8_t> rgba = petCapture();
    const AlphaMask mask = AlphaMask::fromRgba(kSide, kSide, rgba.data(), kSide * 4);
    const std::vector<QRectF> bubble{QRectF(100, 0, 250, 60)};
    int rects = 0;
    for (auto _ : state) {
        const QRegion region = clickThroughRegion(mask, QRectF(0, 0, kSide, kSide), 2, bubble, 2);
        rects = region.rectCount();
        benchmark::DoNotOptimize(rects);
    }
    state.SetLabel(std::to_string(rects) + " rectangles");
}
BENCHMARK(BM_InputShapeFrom450Mask)->Unit(benchmark::kMicrosecond);

// One tick against the real Qt window and cursor: the cursor sits just off the pet's edge
// while the window is interactive, so every tick runs the radius-2 neighbour search.
void BM_PollTick(benchmark::State& state) {
    QWidget window;
    auto* platform = new QtDesktopPlatform(window);
    Q_UNUSED(platform);
    QtScreenService screens;
    desktopPlatform().screens = &screens;
    window.setGeometry(100, 100, 450, 700);
    window.show();
    const std::vector<std::uint8_t> rgba = petCapture();
    ClickThroughController controller;
    QCoro::waitFor(controller.setForceInteractive(true));
    QCoro::waitFor(controller.start(AlphaMask::fromRgba(kSide, kSide, rgba.data(), kSide * 4)));
    QCoro::waitFor(controller.setForceInteractive(false));
    // Column 75 of row 225 lies just left of the disc (which starts at column 76). The sprite is
    // placed so that the cursor, wherever the platform keeps it, is on that pixel.
    const QPointF point = QPointF(QCursor::pos()) - QPointF(window.geometry().topLeft());
    controller.spriteRect = QRectF(point.x() - 75, point.y() - 225, kSide, kSide);
    controller.processHit(point + QPointF(1, 0)); // on the pet: interactive, so the exit radius applies
    const long before = g_allocations.load();
    long ticks = 0;
    for (auto _ : state) {
        controller.pollTick();
        ++ticks;
    }
    const long allocations = g_allocations.load() - before;
    state.counters["allocs_per_tick"] = static_cast<double>(allocations) / static_cast<double>(ticks);
    if (!controller.state().interactive) state.SkipWithError("the cursor left the pet's edge");
    if (allocations != 0) state.SkipWithError("a poll tick allocated");
}
BENCHMARK(BM_PollTick)->Unit(benchmark::kMicrosecond);

void BM_HitTestRadius2Miss(benchmark::State& state) {
    const std::vector<std::uint8_t> rgba = petCapture();
    const AlphaMask mask = AlphaMask::fromRgba(kSide, kSide, rgba.data(), kSide * 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(hitTest(QPointF(10, 10), mask, HysteresisState{true}, 0, 0, 2));
    }
}
BENCHMARK(BM_HitTestRadius2Miss)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
