// The pet library page with 200 pets from a local devcloud (100 cats and 100 dogs claimed from a
// large plaza): how long the page takes to show its cards, the longest UI stall while it opens,
// the frame times while the list scrolls from top to bottom (cold covers, then warm: wall and UI
// thread, median, p99 and worst), how many covers went to the network, and resident memory.
// Prints one line per measurement.
#include "app/widgets/theme_installer.h"
#include "core/theme/app_theme.h"
#include "core/app/app_scope.h"
#include "features/common_widgets/widgets/cover_image_cache.h"
#include "features/orders/pet_order_service.h"
#include "features/pet/pet_creation_service.h"
#include "features/pet_library/widgets/pet_library_list.h"
#include "features/pet_library/widgets/pet_library_page.h"
#include "stall_meter.h"

#include <QVBoxLayout>

#include <QPushButton>

#include <QLabel>
#include "support/devcloud_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>

using namespace tamora;
using namespace tamora::bench;
using tamora::test::DevCloud;

namespace {
constexpr int kPets = 200;

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Scrolls the list from top to bottom in wheel-sized steps, painting each step; each frame is the
// scroll and its paint.
FrameRecorder scrollPass(PetLibraryPage& page) {
    QScrollBar* bar = page.list()->verticalScrollBar();
    bar->setValue(0);
    FrameRecorder frames;
    for (int value = 0; value <= bar->maximum(); value += 40) {
        frames.begin();
        bar->setValue(value);
        page.repaint();
        frames.end();
        // Let covers arrive and buttons move, as between two frames.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return frames;
}

void report(const char* label, const FrameRecorder& frames) {
    std::printf("scroll %zu frames %s:\n", frames.count(), label);
    frames.print("  ");
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QApplication app(argc, argv);
    // The app's palette, font and style sheet (its thin scroll bar among them), as the user sees them.
    installTheme(AppTheme::light());

    DevCloud cloud({QStringLiteral("--plaza-size"), QStringLiteral("600"), QStringLiteral("--claim-limit"),
                    QString::number(kPets / 2)});
    cloud.signIn();
    cloud.claimPlazaPets("cat", kPets / 2);
    cloud.claimPlazaPets("dog", kPets / 2);
    PetOrderService orders(cloud.client(), nullptr);
    setPetOrderServiceForTesting(&orders);

    AppScope scope({.repository = &cloud.prefs().repository()});
    {
        // The app has shown other screens before a user opens the library: fonts, the style and
        // the icon engine are loaded by then, so they are not part of opening the page.
        QWidget warm;
        auto* layout = new QVBoxLayout(&warm);
        layout->addWidget(new QLabel(QStringLiteral("我的宠物 猫咪 · 广场领取 12:00"), &warm));
        layout->addWidget(new QPushButton(QStringLiteral("召唤"), &warm));
        warm.show();
        warm.grab();
        spin(100);
    }
    const qint64 rssBefore = StallMeter::residentKb();
    StallMeter meter;
    meter.start();
    QElapsedTimer opening;
    opening.start();
    auto* page = new PetLibraryPage(scope, {.embedded = true});
    page->resize(480, 760);
    page->show();
    const qint64 built = opening.elapsed();
    while (page->model()->rowCount() < kPets && opening.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 shown = opening.elapsed();
    spin(200);
    const qint64 openStall = meter.stop();
    std::printf("open %d pets: page built and shown in %lld ms, cards shown after %lld ms (network included), "
                "longest UI stall %lld ms\n",
                page->model()->rowCount(), static_cast<long long>(built), static_cast<long long>(shown),
                static_cast<long long>(openStall));

    report("with covers arriving", scrollPass(*page));
    spin(2000); // the covers of the whole list arrive
    report("with covers cached", scrollPass(*page));
    const int fetched = CoverImageCache::instance().networkFetchCount();
    scrollPass(*page);
    std::printf("covers fetched from the network: %d after two passes, %d after a third\n", fetched,
                CoverImageCache::instance().networkFetchCount());
    std::printf("resident memory: %lld KB before the page, %lld KB after (peak while opening %lld KB)\n",
                static_cast<long long>(rssBefore), static_cast<long long>(StallMeter::residentKb()),
                static_cast<long long>(meter.peakRssKb()));
    delete page;
    setPetOrderServiceForTesting(nullptr);
    return 0;
}
