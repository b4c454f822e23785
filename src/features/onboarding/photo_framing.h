#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <qcoro/qcorotask.h>

namespace tamora {

// The part of a photo the user framed around the pet, in the photo's own pixels as it is shown
// upright (its orientation tag applied). Framing costs no protocol change: the framed part is
// written as a photo of its own and uploaded instead of the whole one.
namespace PhotoFraming {

// Which sides of the frame a drag moves.
enum Edge : unsigned { none = 0, left = 1, top = 2, right = 4, bottom = 8, all = left | top | right | bottom };

// The smallest side a frame may have: a twentieth of the photo's shorter side, at least 16
// pixels (never more than the photo).
int minimumSide(QSize photo);
// A step of the keyboard and of assistive technology: a fiftieth of the shorter side, at least 1.
int step(QSize photo);
// `frame` kept on the photo and at least the minimum size; an empty frame is the whole photo.
QRect clamped(const QRect& frame, QSize photo);
// `from` with the sides in `edges` moved by `delta` (all sides: the frame moves whole), kept on
// the photo, its size kept while moving and its opposite sides fixed while resizing.
QRect dragged(const QRect& from, unsigned edges, QPoint delta, QSize photo);
bool coversWholePhoto(const QRect& frame, QSize photo);

// The photo at `path` decoded upright; a null image when it cannot be read.
QImage readUpright(const QString& path);

// A photo to frame: its full upright size and a copy at most `maxSide` pixels on its longer side.
struct Preview {
    QImage shown; // null when the photo cannot be read
    QSize size;
};
// Reads and scales the photo off the UI thread.
QCoro::Task<Preview> readPreview(QString path, int maxSide);

// Writes the framed part of the photo at `source` into `folder` as a new file of the same kind
// (JPEG or PNG, by the source's ending), named after the source with "_framed_<n>"; returns its
// path. Written whole or not at all (writeFileAtomically). Throws StateError
// with a Chinese message when the photo cannot be read or the file cannot be written. Runs off
// the UI thread.
QCoro::Task<QString> writeFramed(QString source, QRect frame, QString folder);

} // namespace PhotoFraming

} // namespace tamora
