#pragma once

#include <QImage>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tamora {

// The green-screen key of every generated video clip, in this order: threshold (green excess,
// relative to the pixel's green, below which a pixel is kept whole), softness (the range of
// green excess over which it fades out), spill (how much of the screen's green is taken out
// of every keyed pixel) and edge curve (exponent of the fade; below 1 keeps fur and soft edges
// more opaque than a straight ramp).
inline constexpr std::array<float, 4> kGreenScreenKeyParameters{0.045F, 0.58F, 1.0F, 0.62F};

// Turns green-screen background transparent with a soft edge and passes other pixels through.
// All the per-pixel maths is precomputed into a table indexed by (green, max(red, blue)), so
// keying an opaque video frame is a pass of loads, one table read and two minimums per pixel.
class ChromaKeyer final {
public:
    // Null when the parameters cannot make a key (not finite, softness not above 0).
    static std::unique_ptr<ChromaKeyer> create(const std::array<float, 4>& parameters);

    // The process-wide keyer for kGreenScreenKeyParameters, built on first use; null when it is
    // unavailable (then the colour-matrix key applies).
    static const ChromaKeyer* shared();
    // Makes shared() report the keyer missing (false) or present again (true). Tests only.
    static void setSharedAvailableForTesting(bool available);

    // Keys `count` premultiplied ARGB32 pixels in place.
    void keyPixels(std::uint32_t* pixels, std::size_t count) const;

private:
    ChromaKeyer() = default;
    // Low byte: kept opacity (0..255); high byte: the premultiplied green of an opaque pixel
    // once the screen's share is taken out of it.
    std::vector<std::uint16_t> m_table;
    // The same for pixels that were partly transparent already: opacity and the straight green
    // without its cast.
    std::vector<std::uint16_t> m_translucent;
};

// The key used while no keyer is available: keeps red, green and blue and sets
// alpha' = 3R - 6G + 3B + A, clamped to 0..255, so every unit by which green exceeds the mean of
// red and blue removes six units of opacity. Works on premultiplied ARGB32 pixels in place.
void colorMatrixKeyPixels(std::uint32_t* pixels, std::size_t count);

// One decoded 4:2:0 video picture (planar I420/YV12 or semi-planar NV12/NV21) as opaque ARGB32,
// converted with BT.601 integer maths. `uvStep` is 1 for planar chroma and 2 for interleaved.
// Converting here instead of through the toolkit keeps video on the CPU path: the toolkit's
// converter sets up an OpenGL context per thread, which costs a software renderer's worth of
// CPU and memory on machines without a GPU.
struct Yuv420Planes {
    const std::uint8_t* y = nullptr;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    int yStride = 0;
    int uvStride = 0;
    int uvStep = 1;
    int width = 0;
    int height = 0;
    bool fullRange = false;
};
// At most `maxSide` pixels wide and high (0: the picture's own size), sampling the nearest source
// pixel, so a clip drawn at 150 px is converted and keyed at 150 px instead of its full size.
QImage yuv420ToArgb(const Yuv420Planes& planes, int maxSide = 0);

// Gives every partly transparent pixel of a keyed picture (premultiplied ARGB32) that touches an
// opaque one the colour of its opaque neighbours, at its own opacity. A mixed edge pixel holds
// the pet's colour and the screen's green in a share the key can only estimate (more so for a
// colourful coat), so it would show a green or yellow fringe; the pixels just inside hold the
// pet's own colour. Only edge pixels are written.
void extendEdgeColours(QImage& keyed);

// A keyed copy of `frame` as premultiplied ARGB32: through `keyer`, or the colour matrix when it
// is null. A null frame gives a null image.
QImage keyFrame(const QImage& frame, const ChromaKeyer* keyer);

} // namespace tamora
