// Photo uploads and clip downloads of pet creation against a local devcloud: the UI thread must
// never stall (a 5 ms timer measures the longest gap while three 9 MB photos upload and a pet's
// clips download), and downloads are streamed (resident memory during the download does not grow
// with the clip size). Prints one line per measurement.
#include "base/await_blocking.h"
#include "features/orders/pet_order_service.h"
#include "features/pet/pet_creation_service.h"
#include "stall_meter.h"
#include "support/devcloud_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace tamora;
using tamora::bench::StallMeter;
using tamora::test::DevCloud;

namespace {
// A PNG of noise of about `bytes` bytes (noise does not compress).
QString noisePhoto(const QString& dir, int index, qint64 bytes) {
    // Three bytes per pixel give the side: 9,000,000 bytes make 1732 pixels (8,999,472 raw bytes),
    // 200,000 make 258 (199,692).
    const int side = static_cast<int>(std::sqrt(static_cast<double>(bytes) / 3.0));
    QImage image(side, side, QImage::Format_RGB888);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < side; ++y) {
        uchar* line = image.scanLine(y);
        // Stops at the last pixel byte, because QImage pads rows to four bytes: a side of 258
        // fills 774 of 776.
        for (int x = 0; x < side * 3; ++x) line[x] = static_cast<uchar>(rng->bounded(256));
    }
    const QString path = dir + QStringLiteral("/photo%1.png").arg(index);
    image.save(path, "PNG", 0);
    return path;
}

PetOrder completedOrder(DevCloud& cloud, PetOrderService& orders, const Pet& pet) {
    PetOrder order = awaitBlocking(orders.createOrder(QStringLiteral("desktop-bench-1"), pet,
                                                      LevelingState::initial(PetVersion::standard), PetStats::defaults()));
    cloud.pay(order.orderId);
    // Each poll replaces the order, so the one returned is the completed one, whose artifacts the
    // caller goes on to download.
    while ((order = awaitBlocking(orders.getOrder(order.orderId))).status != PetOrderStatus::completed) {
        // Waits half a second in a nested event loop instead of sleeping, so timers and network
        // events are still handled between polls.
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return order;
}

void measureDownload(const char* label, QStringList devcloudArgs, bool withUploads) {
    DevCloud cloud(std::move(devcloudArgs));
    cloud.signIn();
    // Declared before the order service, so the folder outlives the service that was given its
    // path.
    QTemporaryDir dir;
    PetOrderService orders(cloud.client(),
                           std::make_unique<PetCreationService>(cloud.client(), dir.path(), QStringLiteral("cdn.example.com")));
    Pet pet;
    pet.name = QStringLiteral("bench");
    StallMeter meter;
    if (withUploads) {
        // The photos are generated before the meter starts; drawing millions of random bytes on
        // this thread would otherwise count as a UI stall.
        for (int i = 0; i < 3; ++i) pet.uploadedImagePaths << noisePhoto(dir.path(), i, 9'000'000);
        qint64 total = 0;
        for (const QString& p : pet.uploadedImagePaths) total += QFileInfo(p).size();
        meter.start();
        QElapsedTimer t;
        t.start();
        const Pet uploaded = awaitBlocking(orders.creationService().uploadDraftImages(pet));
        const qint64 stall = meter.stop();
        std::printf("upload 3 photos (%.1f MB): %lld ms, longest UI stall %lld ms\n", total / 1e6,
                    static_cast<long long>(t.elapsed()), static_cast<long long>(stall));
        // The order is placed with the paths the timed upload returned, not with the local list.
        pet.uploadedImagePaths = uploaded.uploadedImagePaths;
    } else {
        pet.uploadedImagePaths << noisePhoto(dir.path(), 0, 200'000);
    }
    const PetOrder order = completedOrder(cloud, orders, pet);
    qint64 clipBytes = 0;
    // An artifact without a size counts as zero, so the printed megabytes cover only the sizes the
    // order states.
    for (const GeneratedArtifact& a : order.artifacts) clipBytes += a.size.value_or(0);
    const qint64 before = StallMeter::residentKb();
    // Restarting clears the worst gap and the peak left by the upload. Growth is then the highest
    // reading during the download minus the one just before it: from 90,000 to a peak of 93,500 KB
    // prints 3500.
    meter.start();
    QElapsedTimer t;
    t.start();
    awaitBlocking(orders.creationService().downloadArtifacts(order));
    const qint64 stall = meter.stop();
    std::printf("%s: download %lld clips (%.2f MB): %lld ms, longest UI stall %lld ms, resident growth %lld KB\n", label,
                static_cast<long long>(order.artifacts.size()), clipBytes / 1e6, static_cast<long long>(t.elapsed()),
                static_cast<long long>(stall), static_cast<long long>(meter.peakRssKb() - before));
}
} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which chooses its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    measureDownload("small clips", {QStringLiteral("--clip-size"), QStringLiteral("128")}, true);
    // Larger and longer clips than in the first run: if downloads are streamed, resident growth
    // should stay close to that run's figure.
    measureDownload("large clips", {QStringLiteral("--clip-size"), QStringLiteral("512"), QStringLiteral("--clip-seconds"),
                                    QStringLiteral("8")},
                    false);
    return 0;
}
