#include "media/chroma_key.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
    keyer->m_translucent.resize(256 * 256);
    for (int g = 0; g < 256; ++g) {
        for (int m = 0; m < 256; ++m) {
            // Green excess relative to the pixel's own green, so a shadowed patch of the green
            // screen keys like a lit one while greys, skin and fur (no excess) stay opaque.
            const double excess = g > m ? double(g - m) / double(g) : 0.0;
            const double t = std::clamp((excess - threshold) / softness, 0.0, 1.0);
            const double keep = std::clamp(std::pow(1.0 - t, curve), 0.0, 1.0);
            const auto alpha = static_cast<std::uint16_t>(std::lround(keep * 255.0));
            // An edge pixel is the pet's colour mixed with the screen: the screen's share
            // (1 - opacity of pure green, by `spill`) is taken out of it, which leaves the pet's
            // own colour premultiplied, never with more green than red or blue. Pixels not keyed
            // at all keep their colour.
            const double unmixed = t > 0 ? std::clamp(g - spill * (255.0 - alpha), 0.0, double(std::min(m, int(alpha)))) : g;
            // A pixel that was already partly transparent loses its green cast instead.
            const double despilled = t > 0 ? g - spill * (g - m) : g;
            const std::size_t at = static_cast<std::size_t>(g) << 8 | static_cast<std::size_t>(m);
            keyer->m_table[at] = static_cast<std::uint16_t>(alpha | std::lround(unmixed) << 8);
            keyer->m_translucent[at] =
                static_cast<std::uint16_t>(alpha | std::lround(std::clamp(despilled, 0.0, 255.0)) << 8);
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
        if (p < 0xFF000000U) {
            // Already partly transparent (a picture with alpha): the green cast goes, then every
            // channel is scaled by the kept opacity.
            const std::uint32_t e = m_translucent[g << 8 | std::max(r, b)];
            pixels[i] = mul255x4((p & 0xFFFF00FFU) | (e >> 8) << 8, e & 0xFF);
            continue;
        }
        // An opaque video pixel: opacity and the unmixed green from the table; red and blue stay
        // (they are the pet's share already), at most the opacity.
        const std::uint32_t e = table[g << 8 | std::max(r, b)];
        const std::uint32_t a = e & 0xFF;
        pixels[i] = a << 24 | std::min(r, a) << 16 | (e >> 8) << 8 | std::min(b, a);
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

void extendEdgeColours(QImage& keyed) {
    if (keyed.format() != QImage::Format_ARGB32_Premultiplied || keyed.isNull()) return;
    const int w = keyed.width();
    const int h = keyed.height();
    const std::ptrdiff_t stride = keyed.bytesPerLine() / 4;
    auto* px = reinterpret_cast<std::uint32_t*>(keyed.bits());
    // Which pixels hold a colour of the pet's own: opaque ones whose neighbours are all opaque
    // (an opaque pixel on the outline may be a mix that only looked opaque to the key, as a
    // red or blue coat mixed with some green shows no green excess), then, one ring per pass,
    // the outline's pixels given their neighbours' colour. Two passes cover an edge two pixels
    // wide, as a slanted outline has.
    // Opaque across three columns (row by row), then across three rows: a 3 x 3 erosion in two
    // passes of plain loops; the picture's border counts as opaque beyond it.
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<std::uint8_t> across(count);
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* row = px + y * stride;
        std::uint8_t* out = across.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const bool left = x == 0 || row[x - 1] >= 0xFF000000U;
            const bool right = x == w - 1 || row[x + 1] >= 0xFF000000U;
            out[x] = left && right && row[x] >= 0xFF000000U;
        }
    }
    std::vector<std::uint8_t> known(count);
    std::vector<std::size_t> edge;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* above = across.data() + static_cast<std::size_t>(std::max(0, y - 1)) * w;
        const std::uint8_t* here = across.data() + static_cast<std::size_t>(y) * w;
        const std::uint8_t* below = across.data() + static_cast<std::size_t>(std::min(h - 1, y + 1)) * w;
        std::uint8_t* out = known.data() + static_cast<std::size_t>(y) * w;
        const std::uint32_t* row = px + y * stride;
        for (int x = 0; x < w; ++x) {
            out[x] = above[x] & here[x] & below[x];
            if (!out[x] && row[x] >= 0x01000000U) edge.push_back(static_cast<std::size_t>(y) * w + x);
        }
    }
    std::vector<std::pair<std::size_t, std::uint32_t>> found;
    for (int pass = 0; pass < 2 && !edge.empty(); ++pass) {
        found.clear();
        std::size_t kept = 0;
        for (const std::size_t at : edge) {
            const int y = static_cast<int>(at / w);
            const int x = static_cast<int>(at % w);
            std::uint32_t r = 0;
            std::uint32_t g = 0;
            std::uint32_t b = 0;
            std::uint32_t n = 0;
            for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy) {
                for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) {
                    if (!known[static_cast<std::size_t>(yy) * w + xx]) continue;
                    // Straight colour of a known pixel: its premultiplied colour over its opacity.
                    const std::uint32_t q = px[yy * stride + xx];
                    const std::uint32_t qa = q >> 24;
                    r += ((q >> 16) & 0xFF) * 255 / qa;
                    g += ((q >> 8) & 0xFF) * 255 / qa;
                    b += (q & 0xFF) * 255 / qa;
                    ++n;
                }
            }
            if (n == 0) {
                edge[kept++] = at;
                continue;
            }
            const std::uint32_t a = px[y * stride + x] >> 24;
            found.emplace_back(at, a << 24 | mul255(std::min(255U, (r + n / 2) / n), a) << 16 |
                                       mul255(std::min(255U, (g + n / 2) / n), a) << 8 |
                                       mul255(std::min(255U, (b + n / 2) / n), a));
        }
        edge.resize(kept);
        for (const auto& [at, colour] : found) {
            px[static_cast<std::ptrdiff_t>(at / w) * stride + static_cast<std::ptrdiff_t>(at % w)] = colour;
            known[at] = 1;
        }
    }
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
    extendEdgeColours(keyed);
    return keyed;
}

} // namespace tamora
