// The plaza gallery at scale: a devcloud seeded with 10 000 published pets, the real plaza page
// (offscreen unless a platform is set), paged to the end twice: the first pass loads every page
// on the way down, the second runs over the complete list with the covers cached. A frame is the
// time from one page step of the scroll bar to the grid's paint being done; a 5 ms timer also
// records the longest stall of the UI thread in between (page loads, merges, decoded covers
// arriving). Prints the worst and 99th-percentile frame per pass, the longest stall, the cover
// fetches that went to the network and the process's peak resident memory.
#include "app/widgets/theme_installer.h"
#include "core/theme/app_theme.h"
#include "app/qt_platform.h"
#include "core/app/app_scope.h"
#include "features/common_widgets/widgets/cover_image_cache.h"
#include "features/plaza/plaza_list_controller.h"
#include "features/plaza/widgets/pet_plaza_page.h"
#include "features/plaza/widgets/plaza_grid.h"
#include "stall_meter.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tamora;
using namespace tamora::bench;

namespace {
constexpr int kPlazaSize = 10'000;

qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Counts the paints of one widget.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// devcloud on a free loopback port over `data`; returns its router address, or empty.
QString startDevcloud(QProcess& process, const QString& data) {
    process.start(QStringLiteral(TAMORA_DEVCLOUD_BINARY),
                  {QStringLiteral("--data"), data, QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--quiet"),
                   QStringLiteral("--clip-size"), QStringLiteral("128"), QStringLiteral("--plaza-size"),
                   QString::number(kPlazaSize)});
    if (!process.waitForStarted(10000)) return {};
    static const QRegularExpression ready(QStringLiteral("devcloud ready: (http://127\\.0\\.0\\.1:\\d+/http/router)"));
    QByteArray out;
    QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        out += process.readAllStandardOutput();
        const auto match = ready.match(QString::fromUtf8(out));
        if (match.hasMatch()) return match.captured(1);
    }
    std::fprintf(stderr, "devcloud not ready: %s\n", process.readAllStandardError().constData());
    return {};
}

void spin(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct PassResult {
    FrameRecorder frames;
    qint64 stall = 0;
    qint64 ms = 0;
};

// Pages the grid from the top to the end of the gallery, waiting at the end for further pages
// until every page is there.
PassResult pageToTheEnd(PlazaGridView& grid, const PlazaListController& controller) {
    QScrollBar* bar = grid.verticalScrollBar();
    PaintCounter counter(grid.viewport());
    bar->setValue(0);
    spin([] { return false; }, 200);
    PassResult result;
    StallMeter stalls;
    QElapsedTimer total;
    total.start();
    stalls.start();
    while (true) {
        if (bar->value() >= bar->maximum()) {
            const PlazaListState& s = controller.state();
            if (s.allLoaded && !s.loadingMore) break;
            if (s.appendError) {
                std::fprintf(stderr, "a page failed: %s\n", qPrintable(*s.appendError));
                break;
            }
            const int max = bar->maximum();
            spin([&] { return bar->maximum() > max || controller.state().allLoaded; }, 30000);
            if (bar->maximum() == max && !controller.state().allLoaded) {
                std::fprintf(stderr, "no further page came\n");
                break;
            }
            continue;
        }
        const int before = counter.paints;
        result.frames.begin();
        bar->setValue(bar->value() + bar->pageStep());
        QDeadlineTimer painted(5000);
        while (counter.paints == before && !painted.hasExpired()) QCoreApplication::processEvents();
        result.frames.end();
    }
    result.stall = stalls.stop();
    result.ms = total.elapsed();
    return result;
}

void report(const char* label, const PassResult& result) {
    std::printf("%s: %zu frames in %lld ms\n", label, result.frames.count(), static_cast<long long>(result.ms));
    result.frames.print("  ");
    std::printf("  longest UI stall between frames %lld ms\n", static_cast<long long>(result.stall));
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Data, cache and preferences in a folder of this run, so the covers start uncached.
    QTemporaryDir home;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        const QString folder = home.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(folder);
        qputenv(name, folder.toLocal8Bit());
    }
    QProcess devcloud;
    const QString router = startDevcloud(devcloud, home.filePath(QStringLiteral("devcloud")));
    if (router.isEmpty()) return 1;
    qputenv("TAMORA_CLOUD_URL", router.toUtf8());

    QApplication app(argc, argv);
    // The app's palette, font and style sheet (its thin scroll bar among them), as the user sees them.
    installTheme(AppTheme::light());
    QCoreApplication::setApplicationName(QStringLiteral("tamora"));
    QtPlatform platform;
    int coversLoaded = 0;
    int coversFailed = 0;
    QObject::connect(&CoverImageCache::instance(), &CoverImageCache::loaded, [&] { ++coversLoaded; });
    QObject::connect(&CoverImageCache::instance(), &CoverImageCache::failed, [&] { ++coversFailed; });
    const qint64 baseRss = statusKb("VmRSS:");
    {
        AppScope scope;
        const PlazaListController& controller = plazaListControllerProvider(scope);
        PetPlazaPage page(scope);
        page.resize(480, 800);
        page.show();
        spin([&] { return controller.state().items.size() >= 50; }, 30000);
        if (controller.state().items.size() < 50) {
            std::fprintf(stderr, "the first page did not load\n");
            return 1;
        }
        report("first pass (loading every page)", pageToTheEnd(*page.grid(), controller));
        std::printf("items: %lld of %d\n", static_cast<long long>(controller.state().items.size()), kPlazaSize);
        report("second pass (all loaded, covers cached)", pageToTheEnd(*page.grid(), controller));
        std::printf("covers: %d fetches over the network, %d decoded, %d failed\n",
                    CoverImageCache::instance().networkFetchCount(), coversLoaded, coversFailed);
        std::printf("resident: at start %lld KB, now %lld KB, peak %lld KB\n", static_cast<long long>(baseRss),
                    static_cast<long long>(statusKb("VmRSS:")), static_cast<long long>(statusKb("VmHWM:")));
    }
    devcloud.terminate();
    devcloud.waitForFinished(10000);
    return 0;
}
