// What devcloud spends on one pet made from a photo: the cut-out (the salient-object model, when
// scripts/fetch-cutout-model has cached it, and GrabCut), and a whole standard and pro pet (cut-out,
// cover and every clip at the default 256 px, 2 s, 15 fps). Run it on two cores as a user's
// machine has them: taskset -c 0,1 build-bench/bench/bench_pet_render
#include "cloud.h"
#include "cutout.h"
#include "media.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace devcloud;

namespace {

// A 1200 x 900 photo: a plaza cat on a noisy, textured floor in front of a striped wall.
const QString& photo() {
    static QTemporaryDir dir;
    static const QString file = [] {
        const QString art = dir.filePath(QStringLiteral("cat.png"));
        Media::writePlazaMaster("cat-3", fs::path(art.toStdString()));
        QImage picture(1200, 900, QImage::Format_RGB32);
        QPainter p(&picture);
        for (int x = 0; x < 1200; x += 60) p.fillRect(x, 0, 60, 600, (x / 60) % 2 ? QColor(120, 150, 190) : QColor(230, 224, 210));
        p.fillRect(0, 600, 1200, 300, QColor(150, 110, 80));
        p.drawImage(QRect(330, 180, 540, 620), QImage(art));
        p.end();
        QRandomGenerator noise(5);
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                const int n = noise.bounded(-9, 10);
                row[x] = qRgb(std::clamp(qRed(row[x]) + n, 0, 255), std::clamp(qGreen(row[x]) + n, 0, 255),
                              std::clamp(qBlue(row[x]) + n, 0, 255));
            }
        }
        const QString out = dir.filePath(QStringLiteral("photo.jpg"));
        picture.save(out, "JPEG", 90);
        return out;
    }();
    return file;
}

MediaSettings settings(bool model, benchmark::State& state) {
    MediaSettings s;
    if (model) {
        s.cutoutModel = defaultCutoutModel();
        if (!fs::is_regular_file(s.cutoutModel)) state.SkipWithError("no cut-out model cached (scripts/fetch-cutout-model)");
    }
    return s;
}

void BM_CutOut(benchmark::State& state) {
    const bool model = state.range(0) != 0;
    Media media(settings(model, state));
    QTemporaryDir out;
    for (auto _ : state) {
        const std::string how = media.makeMaster(photo().toStdString(), out.filePath(QStringLiteral("master.png")).toStdString());
        if (how != (model ? "model" : "grabcut")) state.SkipWithError(("cut out by " + how).c_str());
    }
    state.SetLabel(model ? "model" : "GrabCut");
}
BENCHMARK(BM_CutOut)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Payment to the last clip, without the generation's waiting: cut-out, cover, every clip.
void BM_WholePet(benchmark::State& state) {
    const bool pro = state.range(0) != 0;
    const bool model = state.range(1) != 0;
    Media media(settings(model, state));
    const auto& actions = Cloud::actionsFor(pro ? "pro" : "standard");
    QTemporaryDir out;
    const fs::path dir = out.path().toStdString();
    for (auto _ : state) {
        media.makeMaster(photo().toStdString(), dir / "master.png");
        media.renderCover(dir / "master.png", dir / "cover.png");
        std::vector<Media::ClipJob> jobs;
        for (const auto& key : actions) jobs.push_back({key, 0, dir / (key + ".mp4")});
        media.renderClips(dir / "master.png", jobs, [](const Media::ClipJob&) {});
    }
    state.SetLabel(std::string(pro ? "pro" : "standard") + ", " + std::to_string(actions.size()) + " clips, " +
                   (model ? "model" : "GrabCut"));
}
BENCHMARK(BM_WholePet)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The clips alone (a regeneration draws one; the master image is kept).
void BM_ClipsFromTheMaster(benchmark::State& state) {
    const bool pro = state.range(0) != 0;
    Media media(settings(false, state));
    const auto& actions = Cloud::actionsFor(pro ? "pro" : "standard");
    QTemporaryDir out;
    const fs::path dir = out.path().toStdString();
    media.makeMaster(photo().toStdString(), dir / "master.png");
    for (auto _ : state) {
        std::vector<Media::ClipJob> jobs;
        for (const auto& key : actions) jobs.push_back({key, 0, dir / (key + ".mp4")});
        media.renderClips(dir / "master.png", jobs, [](const Media::ClipJob&) {});
    }
    state.SetLabel(std::string(pro ? "pro" : "standard") + ", " + std::to_string(actions.size()) + " clips");
}
BENCHMARK(BM_ClipsFromTheMaster)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
