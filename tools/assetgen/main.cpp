// assetgen: draws Tamora's built-in art (the cat's clips, status icons, version pictures and the
// tray icon) and writes it under the given assets directory.
//
//   assetgen <assets-dir> [--sheet <dir>] [--plaza <dir>]
//
// --sheet also writes contact sheets (a few decoded frames of every clip) for eyeballing;
// --plaza writes the plaza pets' full-body pictures there (devcloud/art/plaza).

#include "clips.h"
#include "gif_writer.h"
#include "pictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace assetgen;
using namespace Qt::StringLiterals;

namespace {

// Draws the art in a fixed sequence driven by one table, in which each Folder ties a directory
// under pets to the Touch and action keys of its clips. For each key the frames are rendered in
// memory, written as a GIF, then decoded again and compared with those same frames. Status icons,
// version pictures and the tray icon follow, then the optional outputs. An unknown key, a GIF
// write error or a tray icon write error ends the run at once; a failed check or PNG save only
// clears a flag, so the remaining files are still attempted and the exit code becomes 1.
struct Folder {
    QString name;
    Touch touch;
    QStringList keys;
};

// Both main() and writeSheets() walk this list, so the paths written and the paths read back
// agree. Each key must be known to findClip(), or main() stops. A key may appear in several
// folders: idle is rendered three times, once per Touch.
const QList<Folder>& folders() {
    static const QList<Folder> list = {
        {QStringLiteral("common"),
         Touch::Plain,
         {u"idle"_s, u"sleep"_s, u"walk_left"_s, u"feed"_s, u"play"_s}},
        {QStringLiteral("standard"),
         Touch::Collar,
         {u"idle"_s, u"sleep"_s, u"walk_left"_s, u"feed"_s, u"play"_s, u"headpat"_s}},
        {QStringLiteral("pro"),
         Touch::CollarBell,
         {u"idle"_s, u"sleep"_s, u"walk_left"_s, u"feed"_s, u"play"_s, u"headpat"_s, u"stretch"_s,
          u"follow"_s, u"drink"_s, u"spin"_s, u"shake"_s}},
        {QStringLiteral("unlock"),
         Touch::Plain,
         {u"tilt_head"_s, u"lick_paw"_s, u"beg"_s, u"chase_butterfly"_s, u"toilet"_s, u"peek"_s,
          u"mischief"_s, u"eat_icon"_s, u"parkour"_s, u"runaway"_s, u"giant"_s}},
    };
    return list;
}

std::vector<GifFrame> renderClip(const ClipSpec& clip, Touch touch) {
    std::vector<GifFrame> frames;
    for (int i = 0; i < clip.frames; ++i) {
        // Each frame starts on a new canvas, so draw must paint the complete picture for frame i;
        // nothing carries over from frame i - 1.
        QImage img = blankCanvas(300);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        clip.draw(p, i, touch);
        // Painting ends before the image goes into the vector, because copying a QImage with an
        // active painter forces a deep copy instead of sharing the pixels.
        p.end();
        frames.push_back({img, clip.delayMs});
    }
    return frames;
}

// Reads the file back the way the app does and compares it with what was drawn.
bool verifyGif(const QString& path, const std::vector<GifFrame>& frames) {
    QImageReader reader(path);
    if (reader.imageCount() != int(frames.size())) {
        std::fprintf(stderr, "%s: %d frames decoded, %zu drawn\n", qPrintable(path), reader.imageCount(),
                     frames.size());
        return false;
    }
    // Largest difference in a single channel over the opaque pixels of all frames: 225 drawn and
    // 220 decoded counts as 5. It is reported but never fails the check, since a shared palette
    // cannot hold every shade.
    int worst = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        // The delay is sampled on both sides of read(), and the frame fails only if neither sample
        // matches. GIF stores delays in hundredths of a second, so delayMs must be a multiple of
        // 10 to pass: 90 is stored as 9 and returns as 90, but 95 cannot.
        const int delayBefore = reader.nextImageDelay();
        QImage decoded = reader.read();
        const int delayAfter = reader.nextImageDelay();
        if (decoded.isNull() || (delayBefore != frames[i].delayMs && delayAfter != frames[i].delayMs)) {
            std::fprintf(stderr, "%s: frame %zu unreadable or delay %d/%d\n", qPrintable(path), i,
                         delayBefore, delayAfter);
            return false;
        }
        // Both images are brought to unpremultiplied ARGB32, so the channels are compared as plain
        // colours, not scaled by alpha.
        decoded = decoded.convertToFormat(QImage::Format_ARGB32);
        const QImage drawn = frames[i].image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = drawn.pixel(x, y), b = decoded.pixel(x, y);
                // Drawn alpha 128 must decode as 255 and drawn alpha 127 as 0. The second half
                // rejects in-between decoded values, which the first half alone would accept for a
                // transparent pixel.
                if ((qAlpha(a) >= 128) != (qAlpha(b) == 255) || (qAlpha(b) != 0 && qAlpha(b) != 255)) {
                    std::fprintf(stderr, "%s: frame %zu alpha differs at %d,%d\n", qPrintable(path), i, x, y);
                    return false;
                }
                if (qAlpha(a) >= 128)
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b))});
            }
        }
    }
    std::printf("  %-40s %3zu frames  %4lld KB  worst colour error %d\n", qPrintable(path), frames.size(),
                QFileInfo(path).size() / 1024, worst);
    return true;
}

bool savePng(const QImage& image, const QString& path) {
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("  %-40s %4lld KB\n", qPrintable(path), QFileInfo(path).size() / 1024);
    return true;
}

// Each row is one clip and its columns run through time. The common and standard folders are
// skipped because pro has all their keys; the 22 clips left fill four sheets.
void writeSheets(const QString& assets, const QString& outDir) {
    QDir().mkpath(outDir);
    QStringList paths;
    for (const auto& folder : folders())
        for (const auto& key : folder.keys)
            if (folder.name != QLatin1String("common") && folder.name != QLatin1String("standard"))
                paths << assets + QStringLiteral("/pets/") + folder.name + QLatin1Char('/') + key +
                             QStringLiteral(".gif");
    const int cols = 6, cell = 200, rowsPerSheet = 6;
    for (int sheet = 0; sheet * rowsPerSheet < paths.size(); ++sheet) {
        // The last sheet is cut to the clips that remain: 22 - 18 gives 4 rows.
        const int rows = std::min(rowsPerSheet, int(paths.size()) - sheet * rowsPerSheet);
        QImage img(cols * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor(0xF3, 0xF0, 0xF6));
        QPainter p(&img);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int r = 0; r < rows; ++r) {
            QImageReader reader(paths[sheet * rowsPerSheet + r]);
            const int n = reader.imageCount();
            QList<QImage> all;
            for (int i = 0; i < n; ++i)
                all << reader.read();
            for (int c = 0; c < cols; ++c) {
                // Spreads the columns from first to last frame: 20 frames give 0, 3, 7, 11, 15 and
                // 19. value() yields a null image for an index outside the list, so an undecodable
                // clip leaves its cells empty.
                const int index = (n - 1) * c / (cols - 1);
                p.drawImage(QRectF(c * cell, r * cell, cell, cell), all.value(index));
            }
            p.setPen(Qt::black);
            p.drawText(QPointF(4, r * cell + 14), QFileInfo(paths[sheet * rowsPerSheet + r]).baseName());
        }
        p.end();
        img.save(QStringLiteral("%1/sheet_%2.png").arg(outDir).arg(sheet + 1));
    }
}

qint64 treeSize(const QString& dir) {
    qint64 total = 0;
    // Without NoDotAndDotDot the recursion would re-enter the directory itself and its parent.
    const auto entries = QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const auto& e : entries)
        total += e.isDir() ? treeSize(e.filePath()) : e.size();
    return total;
}

} // namespace

int main(int argc, char** argv) {
    // Must be set before QGuiApplication is constructed, which is when the platform plugin is
    // chosen. A value already in the environment wins; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The directory must come first, so an option in its place prints the usage instead of
    // becoming a directory name.
    if (args.size() < 2 || args[1].startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: assetgen <assets-dir> [--sheet <dir>] [--plaza <dir>]\n");
        return 2;
    }
    const QString assets = QDir(args[1]).absolutePath();
    bool ok = true;

    for (const auto& folder : folders()) {
        const QString dir = assets + QStringLiteral("/pets/") + folder.name;
        QDir().mkpath(dir);
        for (const auto& key : folder.keys) {
            const ClipSpec* clip = findClip(key);
            if (!clip) {
                std::fprintf(stderr, "no drawing for %s\n", qPrintable(key));
                return 1;
            }
            const auto frames = renderClip(*clip, folder.touch);
            const QString path = dir + QLatin1Char('/') + key + QStringLiteral(".gif");
            const QString error = writeAnimatedGif(path, frames);
            if (!error.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
            // The check stands left of && so that it runs even after an earlier failure; the
            // savePng() calls below keep the same order.
            ok = verifyGif(path, frames) && ok;
        }
    }

    const QString icons = assets + QStringLiteral("/images/status_icons");
    QDir().mkpath(icons);
    for (const auto& name : statusIconNames())
        ok = savePng(statusIcon(name), icons + QLatin1Char('/') + name + QStringLiteral(".png")) && ok;

    const QString versions = assets + QStringLiteral("/images/version_icons");
    QDir().mkpath(versions);
    ok = savePng(versionPicture(Touch::Plain), versions + QStringLiteral("/common.png")) && ok;
    ok = savePng(versionPicture(Touch::Collar), versions + QStringLiteral("/standard.png")) && ok;
    ok = savePng(versionPicture(Touch::CollarBell), versions + QStringLiteral("/pro.png")) && ok;

    QDir().mkpath(assets + QStringLiteral("/tray"));
    std::vector<QImage> faces;
    for (int size : {16, 24, 32, 48, 64, 256})
        faces.push_back(trayFace(size));
    QFile ico(assets + QStringLiteral("/tray/tray_icon.ico"));
    if (!ico.open(QIODevice::WriteOnly) || ico.write(icoFromImages(faces)) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(ico.fileName()));
        return 1;
    }
    // Closing flushes the buffered bytes, so the reader, which opens the file by name, sees the
    // complete icon.
    ico.close();
    QImageReader icoReader(ico.fileName());
    std::printf("  %-40s %4lld KB  %d entries\n", qPrintable(ico.fileName()), ico.size() / 1024,
                icoReader.imageCount());

    // indexOf() gives -1 when the option is absent, and index 0 is the program name. An option
    // with no value after it is ignored.
    const int plazaAt = int(args.indexOf(QStringLiteral("--plaza")));
    if (plazaAt > 0 && plazaAt + 1 < args.size()) {
        const QString dir = args[plazaAt + 1];
        QDir().mkpath(dir);
        for (Species species : {Species::Cat, Species::Dog, Species::Rabbit, Species::Hamster})
            for (int coat = 0; coat < 6; ++coat)
                ok = savePng(plazaPicture(species, coat),
                             dir + QLatin1Char('/') + plazaLookName(species, coat) + QStringLiteral(".png")) &&
                     ok;
    }

    // Comes after the clip loop because the sheets are decoded from the GIFs on disk.
    const int sheetAt = int(args.indexOf(QStringLiteral("--sheet")));
    if (sheetAt > 0 && sheetAt + 1 < args.size())
        writeSheets(assets, args[sheetAt + 1]);

    // Measures the directories as they stand, so files left there by earlier runs count too.
    std::printf("built-in art: %.2f MB under %s\n",
                double(treeSize(assets + QStringLiteral("/pets")) +
                       treeSize(assets + QStringLiteral("/images")) +
                       treeSize(assets + QStringLiteral("/tray"))) /
                    (1024.0 * 1024.0),
                qPrintable(assets));
    return ok ? 0 : 1;
}
