#pragma once

#include <QImage>
#include <QString>

#include <vector>

namespace assetgen {

struct GifFrame {
    QImage image; // ARGB32 (premultiplied or not); alpha is thresholded at 50 %
    int delayMs = 100;
};

// Writes an endlessly looping animated GIF with one shared palette of up to 255 colours plus a
// transparent index. Pixels whose alpha is below 50 % become transparent; the rest become opaque
// with their un-premultiplied colour, so an outline drawn with antialiasing keeps a clean edge.
// Each frame stores only the rectangle that changes; decoders show every frame complete.
// Returns an error text, empty on success.
QString writeAnimatedGif(const QString& path, const std::vector<GifFrame>& frames);

} // namespace assetgen
