/*
 * Turns a list of equally sized pictures into one looping GIF through giflib. A first pass counts
 * the opaque colours, and one palette is built from them: frequent colours go in exactly, and a
 * weighted median cut fills the slots left over. A lookup then maps each counted colour to its
 * nearest palette entry, and the frames become arrays of palette indices. The last pass walks
 * those arrays in order while simulating the decoder's canvas, because what a frame stores depends
 * on both its predecessor and its successor. A size mismatch is reported before the output file is
 * opened.
 */
#include "gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace assetgen {
namespace {

// Colours use indices 0 to 254, so 255 can mean a see-through pixel in a target frame and a pixel
// to leave alone in a stored one. With 256 colour slots a real colour would collide with it.
constexpr int kTransparentIndex = 255;
constexpr int kColourSlots = 255;

struct ColourCount {
    uint32_t rgb;
    uint64_t count;
};

// c is 0 for red, 1 for green and 2 for blue: 0x102030 with c = 1 is shifted by 8 and gives 0x20.
int channel(uint32_t rgb, int c) {
    return int((rgb >> (16 - 8 * c)) & 0xFF);
}

// Squared distance, with green weighted most and blue least. Black against white gives the
// maximum, 9 * 255 * 255 = 585225, which fits an int.
int distance(uint32_t a, uint32_t b) {
    const int dr = channel(a, 0) - channel(b, 0);
    const int dg = channel(a, 1) - channel(b, 1);
    const int db = channel(a, 2) - channel(b, 2);
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// Median cut over the given colours, weighted by pixel count.
std::vector<uint32_t> medianCut(std::vector<ColourCount> colours, int slots) {
    std::vector<uint32_t> result;
    if (slots <= 0 || colours.empty())
        return result;
    if (int(colours.size()) <= slots) {
        for (const auto& c : colours)
            result.push_back(c.rgb);
        return result;
    }
    // Half-open range of positions in colours. Boxes never overlap and together cover the whole
    // vector, so sorting inside one leaves the others intact.
    struct Box {
        size_t begin, end;
    };
    // Returns the widest channel spread in the box. best starts at -1 so that bestChannel is set
    // even for a spread of 0; on a tie the earlier channel wins.
    auto rangeOf = [&](const Box& box, int& bestChannel) {
        int best = -1;
        for (int c = 0; c < 3; ++c) {
            int lo = 255, hi = 0;
            for (size_t i = box.begin; i < box.end; ++i) {
                lo = std::min(lo, channel(colours[i].rgb, c));
                hi = std::max(hi, channel(colours[i].rgb, c));
            }
            if (hi - lo > best) {
                best = hi - lo;
                bestChannel = c;
            }
        }
        return best;
    };
    auto weightOf = [&](const Box& box) {
        uint64_t w = 0;
        for (size_t i = box.begin; i < box.end; ++i)
            w += colours[i].count;
        return w;
    };
    std::vector<Box> boxes{{0, colours.size()}};
    while (int(boxes.size()) < slots) {
        int pick = -1, pickChannel = 0;
        double pickScore = 0;
        for (int b = 0; b < int(boxes.size()); ++b) {
            if (boxes[b].end - boxes[b].begin < 2)
                continue;
            int ch = 0;
            const int range = rangeOf(boxes[b], ch);
            // The root damps the pixel count: a spread of 10 over 400 pixels scores 200, the same
            // as a spread of 20 over 100.
            const double score = range * std::sqrt(double(weightOf(boxes[b])));
            if (score > pickScore) {
                pickScore = score;
                pick = b;
                pickChannel = ch;
            }
        }
        // Only single-colour boxes are left, so the result may hold fewer than slots colours.
        if (pick < 0)
            break;
        Box box = boxes[pick];
        std::sort(colours.begin() + long(box.begin), colours.begin() + long(box.end),
                  [&](const ColourCount& a, const ColourCount& b) {
                      return channel(a.rgb, pickChannel) < channel(b.rgb, pickChannel);
                  });
        // Cuts at half the pixels, not half the colours. With counts 10, 1, 1 half is 6 and the
        // first colour alone reaches it, so the split is one colour against two. The loop stops
        // before the last element, so neither part is ever empty.
        const uint64_t half = weightOf(box) / 2;
        uint64_t acc = 0;
        size_t split = box.begin + 1;
        for (size_t i = box.begin; i < box.end - 1; ++i) {
            acc += colours[i].count;
            split = i + 1;
            if (acc >= half)
                break;
        }
        boxes[pick] = {box.begin, split};
        boxes.push_back({split, box.end});
    }
    // Each box becomes the pixel-weighted mean of its colours. No box is empty and each colour was
    // counted at least once, so w is above zero.
    for (const auto& box : boxes) {
        double r = 0, g = 0, b = 0, w = 0;
        for (size_t i = box.begin; i < box.end; ++i) {
            const double c = double(colours[i].count);
            r += c * channel(colours[i].rgb, 0);
            g += c * channel(colours[i].rgb, 1);
            b += c * channel(colours[i].rgb, 2);
            w += c;
        }
        result.push_back((uint32_t(std::lround(r / w)) << 16) | (uint32_t(std::lround(g / w)) << 8) |
                         uint32_t(std::lround(b / w)));
    }
    return result;
}

// Large flat areas keep their exact colour; the antialiased blends share the remaining slots.
std::vector<uint32_t> buildPalette(const std::unordered_map<uint32_t, uint64_t>& histogram) {
    std::vector<ColourCount> colours;
    colours.reserve(histogram.size());
    uint64_t total = 0;
    for (const auto& [rgb, count] : histogram) {
        colours.push_back({rgb, count});
        total += count;
    }
    // Equal counts are ordered by colour, so the order does not depend on how the hash map
    // iterates.
    std::sort(colours.begin(), colours.end(), [](const ColourCount& a, const ColourCount& b) {
        return a.count != b.count ? a.count > b.count : a.rgb < b.rgb;
    });
    if (int(colours.size()) <= kColourSlots) {
        std::vector<uint32_t> all;
        for (const auto& c : colours)
            all.push_back(c.rgb);
        return all;
    }
    std::vector<uint32_t> palette;
    size_t seeded = 0;
    // A colour is kept exactly if it covers at least 1/1500 of the opaque pixels, which is 1,200
    // out of 1,800,000. The list is sorted by count, so the first miss ends the search. The cap of
    // 128 leaves at least 127 slots for medianCut.
    while (seeded < colours.size() && seeded < 128 && colours[seeded].count * 1500 >= total) {
        palette.push_back(colours[seeded].rgb);
        ++seeded;
    }
    std::vector<ColourCount> rest(colours.begin() + long(seeded), colours.end());
    const auto cut = medianCut(std::move(rest), kColourSlots - int(palette.size()));
    palette.insert(palette.end(), cut.begin(), cut.end());
    return palette;
}

} // namespace

QString writeAnimatedGif(const QString& path, const std::vector<GifFrame>& frames) {
    if (frames.empty())
        return QStringLiteral("no frames");
    const int width = frames.front().image.width();
    const int height = frames.front().image.height();

    std::vector<QImage> straight;
    std::unordered_map<uint32_t, uint64_t> histogram;
    for (const auto& frame : frames) {
        // Un-premultiplies before counting; otherwise half-covered edge pixels would bring
        // darkened colours into the palette.
        QImage img = frame.image.convertToFormat(QImage::Format_ARGB32);
        if (img.width() != width || img.height() != height)
            return QStringLiteral("frame sizes differ");
        for (int y = 0; y < height; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < width; ++x)
                if (qAlpha(line[x]) >= 128)
                    ++histogram[line[x] & 0xFFFFFF];
        }
        straight.push_back(std::move(img));
    }
    const std::vector<uint32_t> palette = buildPalette(histogram);
    std::unordered_map<uint32_t, uint8_t> lookup;
    lookup.reserve(histogram.size());
    // Searches once per distinct colour instead of once per pixel. A colour that is in the palette
    // finds itself at distance 0 and stays exact.
    for (const auto& [rgb, count] : histogram) {
        int best = 0, bestDistance = INT32_MAX;
        for (int i = 0; i < int(palette.size()); ++i) {
            const int d = distance(rgb, palette[i]);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        lookup[rgb] = uint8_t(best);
    }

    // giflib accepts only powers of two as map size, so the table has all 256 entries and the
    // unused ones stay black.
    std::array<GifColorType, 256> colourMap{};
    for (int i = 0; i < int(palette.size()); ++i)
        colourMap[i] = {GifByteType(channel(palette[i], 0)), GifByteType(channel(palette[i], 1)),
                        GifByteType(channel(palette[i], 2))};

    int error = 0;
    // false allows an existing file to be overwritten.
    GifFileType* gif = EGifOpenFileName(path.toLocal8Bit().constData(), false, &error);
    if (!gif)
        return QStringLiteral("cannot open %1: %2").arg(path, QString::fromLatin1(GifErrorString(error)));
    gif->SWidth = width;
    gif->SHeight = height;
    gif->SColorResolution = 8;
    gif->SBackGroundColor = kTransparentIndex;
    gif->SColorMap = GifMakeMapObject(256, colourMap.data());

    // Every frame as palette indices over the whole canvas.
    const size_t area = size_t(width) * size_t(height);
    std::vector<std::vector<uint8_t>> targets;
    for (const QImage& img : straight) {
        // Pixels under the alpha threshold keep this initial value. The test below must match the
        // one used for the histogram, or lookup.at would throw on an uncounted colour.
        std::vector<uint8_t> indices(area, kTransparentIndex);
        for (int y = 0; y < height; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < width; ++x)
                if (qAlpha(line[x]) >= 128)
                    indices[size_t(y) * size_t(width) + size_t(x)] = lookup.at(line[x] & 0xFFFFFF);
        }
        targets.push_back(std::move(indices));
    }

    // Each frame stores only the rectangle that changes on the shown canvas; unchanged pixels in it
    // are transparent (kept). A frame is disposed to the background only when the next one needs
    // pixels cleared, and the last one always is, so every loop starts from an empty canvas.
    struct Rect {
        // Starts inside out, so the first add sets all four edges. right and bottom are inclusive.
        int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
        void add(int x, int y) {
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
        bool empty() const { return right < 0; }
    };
    // The canvas as a decoder has it just before the current frame is drawn.
    std::vector<uint8_t> shown(area, kTransparentIndex);
    for (size_t f = 0; f < targets.size(); ++f) {
        const auto& target = targets[f];
        const bool last = f + 1 == targets.size();
        const std::vector<uint8_t>* next = last ? nullptr : &targets[f + 1];
        Rect rect;
        bool clear = false;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t i = size_t(y) * size_t(width) + size_t(x);
                // An opaque pixel on the canvas never meets a transparent target here, because the
                // frame before has already cleared it. That is why a stored 255 can safely mean
                // "keep".
                if (shown[i] != target[i])
                    rect.add(x, y);
                // True for a pixel that is opaque now and must be gone afterwards. It joins the
                // rectangle even if unchanged, because disposal clears only the frame's own
                // rectangle.
                const bool goes =
                    target[i] != kTransparentIndex && (!next || (*next)[i] == kTransparentIndex);
                if (goes) {
                    rect.add(x, y);
                    clear = true;
                }
            }
        }
        // A repeated frame still stores one transparent pixel, which preserves the frame count and
        // its delay.
        if (rect.empty())
            rect.add(0, 0);
        const int w = rect.right - rect.left + 1;
        const int h = rect.bottom - rect.top + 1;

        // Appends to the gif's image array, which may move it, so this pointer is good only until
        // the next call.
        SavedImage* saved = GifMakeSavedImage(gif, nullptr);
        saved->ImageDesc.Left = rect.left;
        saved->ImageDesc.Top = rect.top;
        saved->ImageDesc.Width = w;
        saved->ImageDesc.Height = h;
        saved->ImageDesc.Interlace = false;
        saved->ImageDesc.ColorMap = nullptr;
        // giflib releases the raster with free, so it has to come from malloc.
        saved->RasterBits = static_cast<GifByteType*>(std::malloc(size_t(w) * size_t(h)));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(rect.top + y) * size_t(width) + size_t(rect.left + x);
                saved->RasterBits[y * w + x] =
                    shown[i] != target[i] ? target[i] : GifByteType(kTransparentIndex);
            }
        }
        // Disposal wipes the whole rectangle, including pixels the next frame still needs. Going
        // from A B _ to A _ C clears A along with B, so the next frame finds A missing from shown
        // and stores it again.
        shown = target;
        if (clear)
            for (int y = rect.top; y <= rect.bottom; ++y)
                std::fill_n(shown.begin() + long(size_t(y) * size_t(width) + size_t(rect.left)), w,
                            kTransparentIndex);

        // The loop extension belongs to the whole file and has to precede the first image, so it
        // hangs on frame 0 alone.
        if (f == 0) {
            unsigned char app[] = "NETSCAPE2.0";
            unsigned char loop[] = {1, 0, 0}; // sub-block 1, loop count 0 = forever
            GifAddExtensionBlock(&saved->ExtensionBlockCount, &saved->ExtensionBlocks,
                                 APPLICATION_EXT_FUNC_CODE, 11, app);
            GifAddExtensionBlock(&saved->ExtensionBlockCount, &saved->ExtensionBlocks, CONTINUE_EXT_FUNC_CODE,
                                 3, loop);
        }
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = clear ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
        gcb.UserInputFlag = false;
        // GIF counts delays in hundredths of a second, rounded here to the nearest: 94 ms becomes
        // 9 and 95 ms becomes 10.
        gcb.DelayTime = (frames[f].delayMs + 5) / 10;
        gcb.TransparentColor = kTransparentIndex;
        // Looks the image up by index, so the saved image for f must already exist.
        EGifGCBToSavedExtension(&gcb, gif, int(f));
    }
    // EGifSpew closes the file and frees everything it was given.
    if (EGifSpew(gif) == GIF_ERROR)
        return QStringLiteral("cannot write %1").arg(path);
    return {};
}

} // namespace assetgen
