#include "core/window/click_through_region.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tamora {

namespace {
struct Span {
    int from;
    int to; // inclusive
};
} // namespace

QRegion clickThroughRegion(const AlphaMask& mask, const QRectF& spriteRect, double radius,
                           std::span<const QRectF> extra, double extraPadding) {
    std::vector<QRect> rects;
    const int w = mask.width();
    const int h = mask.height();
    if (w > 0 && h > 0 && spriteRect.width() > 0 && spriteRect.height() > 0) {
        if (!std::isfinite(radius) || radius < 0) radius = 0;
        // Half-width of the disk on each row offset: |dx| <= reach[|dy|] with dx² + dy² < r²
        // (-1: that row offset is outside the disk).
        const int r = std::min(static_cast<int>(std::ceil(radius)), std::max(w, h));
        std::vector<int> reach(static_cast<std::size_t>(r) + 1, -1);
        reach[0] = 0;
        for (int dy = 0; dy <= r; ++dy) {
            for (int dx = r; dx >= 0; --dx) {
                if (double(dx * dx + dy * dy) < radius * radius) {
                    reach[static_cast<std::size_t>(dy)] = dx;
                    break;
                }
            }
        }
        // The opaque spans of every row: one pass over the mask. Growing then works on spans, so
        // the cost follows the pet's outline, not its area times the radius.
        std::vector<std::vector<Span>> rows(static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) {
            auto& spans = rows[static_cast<std::size_t>(y)];
            int start = -1;
            for (int x = 0; x <= w; ++x) {
                const bool opaque = x < w && mask.isOpaqueAt(x, y);
                if (opaque && start < 0) start = x;
                if (!opaque && start >= 0) {
                    spans.push_back({start, x - 1});
                    start = -1;
                }
            }
        }
        const double sx = spriteRect.width() / w;
        const double sy = spriteRect.height() / h;
        std::vector<Span> grown;
        // Rectangles that reach the row above: only they can grow down into this row, so merging
        // looks at a handful of rectangles instead of every one made so far.
        std::vector<std::size_t> open;
        std::vector<std::size_t> stillOpen;
        // The grown shape reaches past the mask's edges, as the hit test does.
        for (int y = -r; y < h + r; ++y) {
            grown.clear();
            for (int dy = -r; dy <= r; ++dy) {
                const int row = y + dy;
                const int half = reach[static_cast<std::size_t>(std::abs(dy))];
                if (row < 0 || row >= h || half < 0) continue;
                for (const Span& span : rows[static_cast<std::size_t>(row)]) {
                    grown.push_back({span.from - half, span.to + half});
                }
            }
            std::sort(grown.begin(), grown.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
            stillOpen.clear();
            std::size_t i = 0;
            while (i < grown.size()) {
                Span run = grown[i++];
                while (i < grown.size() && grown[i].from <= run.to + 1) run.to = std::max(run.to, grown[i++].to);
                const int left = static_cast<int>(std::floor(spriteRect.left() + run.from * sx));
                const int right = static_cast<int>(std::ceil(spriteRect.left() + (run.to + 1) * sx));
                const int top = static_cast<int>(std::floor(spriteRect.top() + y * sy));
                const int bottom = static_cast<int>(std::ceil(spriteRect.top() + (y + 1) * sy));
                // Rows of the same span one under the other become one rectangle.
                auto same = std::find_if(open.begin(), open.end(), [&](std::size_t k) {
                    const QRect& above = rects[k];
                    return above.left() == left && above.right() == right - 1 && above.top() < top &&
                           above.bottom() >= top - 1;
                });
                if (same != open.end()) {
                    rects[*same].setBottom(std::max(rects[*same].bottom(), bottom - 1));
                    stillOpen.push_back(*same);
                } else {
                    rects.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
                    stillOpen.push_back(rects.size() - 1);
                }
            }
            open.swap(stillOpen);
        }
    }
    for (const QRectF& e : extra) {
        if (!(e.left() < e.right() && e.top() < e.bottom())) continue;
        const QRectF g = e.adjusted(-extraPadding, -extraPadding, extraPadding, extraPadding);
        rects.emplace_back(QPoint(static_cast<int>(std::floor(g.left())), static_cast<int>(std::floor(g.top()))),
                           QPoint(static_cast<int>(std::ceil(g.right())) - 1, static_cast<int>(std::ceil(g.bottom())) - 1));
    }
    QRegion region;
    for (const QRect& rect : rects) region += rect;
    return region;
}

} // namespace tamora
