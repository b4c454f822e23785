#include "media/chroma_key.h"

#include <algorithm>
#include <cmath>

namespace tamora {

namespace {
// x * k / 255, rounded, exact for 8-bit operands.
inline std::uint32_t mul255(std::uint32_t x, std::uint32_t k) {
    const std::uint32_t t = x * k + 128;
    return (t + (t >> 8)) >> 8;
}

// All four channels of `p` times k / 255 with two multiplies (two channels per multiply, each
// in its own 16-bit lane), rounded like mul255.
inline std::uint32_t mul255x4(std::uint32_t p, std::uint32_t k) {
    std::uint32_t rb = (p & 0x00FF00FFU) * k + 0x00800080U;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFU)) >> 8) & 0x00FF00FFU;
    std::uint32_t ag = ((p >> 8) & 0x00FF00FFU) * k + 0x00800080U;
    ag = (ag + ((ag >> 8) & 0x00FF00FFU)) & 0xFF00FF00U;
    return ag | rb;
}

bool g_sharedDisabled = false;
} // namespace

std::unique_ptr<ChromaKeyer> ChromaKeyer::create(const std::array<float, 4>& parameters) {
    const double threshold = parameters[0];
    const double softness = parameters[1];
    const double spill = parameters[2];
    const double curve = parameters[3];
    for (float p : parameters) {
        if (!std::isfinite(p)) return nullptr;
    }
    if (softness <= 0 || curve <= 0) return nullptr;

    std::unique_ptr<ChromaKeyer> keyer(new ChromaKeyer);
    keyer->m_table.resize(256 * 256);
    for (int g = 0; g < 256; ++g) {
        for (int m = 0; m < 256; ++m) {
            // Green excess relative to the pixel's own green, so a shadowed patch of the green
            // screen keys like a lit one while greys, skin and fur (no excess) stay opaque.
            const double excess = g > m ? double(g - m) / double(g) : 0.0;
            const double t = std::clamp((excess - threshold) / softness, 0.0, 1.0);
            const double keep = std::pow(1.0 - t, curve);
            // Whatever is keyed at all loses its green cast (by `spill`), so the soft edge shows
            // the pet's own colour fading out instead of a green fringe.
            const double green = t > 0 ? g - spill * (g - m) : g;
            const auto alpha = static_cast<std::uint16_t>(std::lround(std::clamp(keep, 0.0, 1.0) * 255.0));
            const auto despilled = static_cast<std::uint16_t>(std::lround(std::clamp(green, 0.0, 255.0)));
            keyer->m_table[static_cast<std::size_t>(g) << 8 | static_cast<std::size_t>(m)] =
                static_cast<std::uint16_t>(alpha | despilled << 8);
        }
    }
    return keyer;
}

const ChromaKeyer* ChromaKeyer::shared() {
    static const std::unique_ptr<ChromaKeyer> keyer = create(kGreenScreenKeyParameters);
    return g_sharedDisabled ? nullptr : keyer.get();
}

void ChromaKeyer::setSharedAvailableForTesting(bool available) {
    g_sharedDisabled = !available;
}

void ChromaKeyer::keyPixels(std::uint32_t* pixels, std::size_t count) const {
    const std::uint16_t* table = m_table.data();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = pixels[i];
        const std::uint32_t r = (p >> 16) & 0xFF;
        const std::uint32_t g = (p >> 8) & 0xFF;
        const std::uint32_t b = p & 0xFF;
        const std::uint32_t e = table[g << 8 | std::max(r, b)];
        // Green after spill removal, then every channel scaled by the kept opacity.
        pixels[i] = mul255x4((p & 0xFFFF00FFU) | (e >> 8) << 8, e & 0xFF);
    }
}

void colorMatrixKeyPixels(std::uint32_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = pixels[i];
        const int a = static_cast<int>(p >> 24);
        const int r = static_cast<int>((p >> 16) & 0xFF);
        const int g = static_cast<int>((p >> 8) & 0xFF);
        const int b = static_cast<int>(p & 0xFF);
        const int keyed = std::clamp(3 * r - 6 * g + 3 * b + a, 0, 255);
        // Colours stay as they are: only opacity changes, so a premultiplied pixel is rescaled
        // by keyed / a (never up: a premultiplied channel cannot exceed its alpha).
        const auto k = static_cast<std::uint32_t>(a == 0 ? 0 : std::min(255, keyed * 255 / a));
        pixels[i] = static_cast<std::uint32_t>(keyed) << 24 | mul255(static_cast<std::uint32_t>(r), k) << 16 |
                    mul255(static_cast<std::uint32_t>(g), k) << 8 | mul255(static_cast<std::uint32_t>(b), k);
    }
}

QImage yuv420ToArgb(const Yuv420Planes& in, int maxSide) {
    if (!in.y || !in.u || !in.v || in.width <= 0 || in.height <= 0) return {};
    int outWidth = in.width;
    int outHeight = in.height;
    if (maxSide > 0 && (in.width > maxSide || in.height > maxSide)) {
        const double scale = double(maxSide) / double(std::max(in.width, in.height));
        outWidth = std::max(1, static_cast<int>(std::lround(in.width * scale)));
        outHeight = std::max(1, static_cast<int>(std::lround(in.height * scale)));
    }
    // Source column of each output column, sampled at pixel centres.
    std::vector<int> columns(static_cast<std::size_t>(outWidth));
    for (int col = 0; col < outWidth; ++col) {
        columns[static_cast<std::size_t>(col)] =
            std::min(in.width - 1, static_cast<int>((2LL * col + 1) * in.width / (2LL * outWidth)));
    }
    QImage out(outWidth, outHeight, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return {};
    // Limited range: luma 16..235, chroma 16..240; full range: 0..255.
    const int yOffset = in.fullRange ? 0 : 16;
    const int yScale = in.fullRange ? 256 : 298;
    const int rv = in.fullRange ? 359 : 409;
    const int gu = in.fullRange ? 88 : 100;
    const int gv = in.fullRange ? 183 : 208;
    const int bu = in.fullRange ? 454 : 516;
    for (int row = 0; row < outHeight; ++row) {
        const int sourceRow = std::min(in.height - 1, static_cast<int>((2LL * row + 1) * in.height / (2LL * outHeight)));
        const std::uint8_t* y = in.y + static_cast<std::ptrdiff_t>(sourceRow) * in.yStride;
        const std::uint8_t* u = in.u + static_cast<std::ptrdiff_t>(sourceRow / 2) * in.uvStride;
        const std::uint8_t* v = in.v + static_cast<std::ptrdiff_t>(sourceRow / 2) * in.uvStride;
        auto* dst = reinterpret_cast<std::uint32_t*>(out.scanLine(row));
        for (int col = 0; col < outWidth; ++col) {
            const int x = columns[static_cast<std::size_t>(col)];
            const int c = (y[x] - yOffset) * yScale + 128;
            const int d = u[(x / 2) * in.uvStep] - 128;
            const int e = v[(x / 2) * in.uvStep] - 128;
            const auto r = static_cast<std::uint32_t>(std::clamp((c + rv * e) >> 8, 0, 255));
            const auto g = static_cast<std::uint32_t>(std::clamp((c - gu * d - gv * e) >> 8, 0, 255));
            const auto b = static_cast<std::uint32_t>(std::clamp((c + bu * d) >> 8, 0, 255));
            dst[col] = 0xFF000000U | r << 16 | g << 8 | b;
        }
    }
    return out;
}

QImage keyFrame(const QImage& frame, const ChromaKeyer* keyer) {
    if (frame.isNull()) return {};
    // scanLine() below detaches, so the caller's frame is never written.
    QImage keyed = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < keyed.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(keyed.scanLine(y));
        if (keyer) {
            keyer->keyPixels(row, static_cast<std::size_t>(keyed.width()));
        } else {
            colorMatrixKeyPixels(row, static_cast<std::size_t>(keyed.width()));
        }
    }
    return keyed;
}

} // namespace tamora
