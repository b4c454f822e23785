#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

namespace tamora::test {

// Small real media files made with ffmpeg. Each returns the file's path, or an empty string
// (with a QWARN) when ffmpeg failed.

// An animated GIF of `frames` changing test-pattern frames, each shown `delayCs` hundredths of a
// second (0 writes frames without a duration), `side` pixels square.
QString makeGif(const QString& dir, const QString& name, int frames, int delayCs, int side = 32);

// An H.264 MP4 of a flat colour ("0x00FF00") with a darker square in the middle, `seconds` long
// at 25 frames a second.
QString makeVideo(const QString& dir, const QString& name, const QString& color, double seconds, int side = 64);

// A flat-coloured photo of `side` pixels written as `format` ("PNG", "JPEG") to dir/name.
QString writePhoto(const QString& dir, const QString& name, const QColor& color = QColor(230, 140, 60),
                   const char* format = "PNG", int side = 64);
// Any file ffmpeg makes from `args` (inputs, filters, codec; the output path is appended).
QString makeMedia(const QString& dir, const QString& name, const QStringList& args);

} // namespace tamora::test
