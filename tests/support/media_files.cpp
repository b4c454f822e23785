/*
 * Builds test media by running the ffmpeg program and blocking until it ends, except for photos,
 * which QImage writes itself. GIFs get a second pass that patches their frame delays byte by byte.
 */
#include "support/media_files.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QtTest>

namespace tamora::test {

namespace {
bool runFfmpeg(const QStringList& args) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    // A program that cannot start, or that runs past 60 seconds, makes waitForFinished() return
    // false, so the exit code is read only after a finished run.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        QWARN(qPrintable("ffmpeg failed: " + QString::fromUtf8(ffmpeg.readAllStandardError())));
        return false;
    }
    return true;
}

// Rewrites the delay of every graphic control extension (21 F9 04 flags delayLo delayHi …).
void setGifDelays(const QString& path, int delayCs) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return;
    QByteArray bytes = file.readAll();
    // Scans raw bytes instead of parsing GIF blocks; the bound keeps i + 5, the high delay byte,
    // inside the file.
    for (qsizetype i = 0; i + 5 < bytes.size(); ++i) {
        if (uchar(bytes[i]) == 0x21 && uchar(bytes[i + 1]) == 0xF9 && uchar(bytes[i + 2]) == 0x04) {
            // The delay is stored low byte first: 300 is 0x012C, written as 2C 01.
            bytes[i + 4] = char(delayCs & 0xFF);
            bytes[i + 5] = char((delayCs >> 8) & 0xFF);
        }
    }
    // Reading left the position at the end. The patched bytes have the same length, so they
    // overwrite the file exactly.
    file.seek(0);
    file.write(bytes);
}
} // namespace

QString makeGif(const QString& dir, const QString& name, int frames, int delayCs, int side) {
    const QString path = QDir(dir).filePath(name);
    const QString size = QString::number(side) + "x" + QString::number(side);
    // A moving test pattern, so no two frames are alike and none is merged away.
    if (!runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=10", "-frames:v", QString::number(frames),
                    "-loop", "0", path})) {
        return {};
    }
    // The source's rate of 10 would leave about 10 hundredths per frame; this sets the requested
    // delay, including 0.
    setGifDelays(path, delayCs);
    return path;
}

QString makeVideo(const QString& dir, const QString& name, const QString& color, double seconds, int side) {
    const QString path = QDir(dir).filePath(name);
    const QString size = QString::number(side) + "x" + QString::number(side);
    const QString inner = QString::number(side / 2);
    // For a side of 64 the box starts at 16,16 and is 32 wide, which centres it. Keep `side` even,
    // since yuv420p halves the colour planes both ways.
    if (!runFfmpeg({"-f", "lavfi", "-i", "color=c=" + color + ":s=" + size + ":r=25:d=" + QString::number(seconds),
                    "-vf", "drawbox=x=" + QString::number(side / 4) + ":y=" + QString::number(side / 4) + ":w=" + inner +
                               ":h=" + inner + ":color=0x806040:t=fill",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", path})) {
        return {};
    }
    return path;
}

QString writePhoto(const QString& dir, const QString& name, const QColor& color, const char* format, int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(color);
    const QString path = QDir(dir).filePath(name);
    if (!image.save(path, format)) QWARN(qPrintable("could not write " + path));
    return path;
}

QString makeMedia(const QString& dir, const QString& name, const QStringList& args) {
    const QString path = QDir(dir).filePath(name);
    // The output path goes last because ffmpeg applies the options before it to that output.
    return runFfmpeg(args + QStringList{path}) ? path : QString();
}

} // namespace tamora::test
