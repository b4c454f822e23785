#include "core/window/click_through_region.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tamora {

QRegion clickThroughRegion(const AlphaMask& mask, const QRectF& spriteRect, double radius,
                           std::span<const QRectF> extra, double extraPadding) {
    std::vector<QRect> rects;
    const int w = mask.width();
    const int h = mask.height();
    if (w > 0 && h > 0 && spriteRect.width() > 0 && spriteRect.height() > 0) {
        if (!std::isfinite(radius) || radius < 0) radius = 0;
        // Half-width of the disk on each row offset: |dx| <= reach[|dy|] with dx² + dy² < r².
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
        // Opaque pixels per row as prefix sums, so "any opaque in [a, b]" costs two reads.
        std::vector<int> prefix(static_cast<std::size_t>(h) * static_cast<std::size_t>(w + 1), 0);
        auto at = [&](int row, int column) -> int& {
            return prefix[static_cast<std::size_t>(row) * static_cast<std::size_t>(w + 1) + static_cast<std::size_t>(column)];
        };
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) at(y, x + 1) = at(y, x) + (mask.isOpaqueAt(x, y) ? 1 : 0);
        }
        const double sx = spriteRect.width() / w;
        const double sy = spriteRect.height() / h;
        for (int y = 0; y < h; ++y) {
            int runStart = -1;
            for (int x = 0; x <= w; ++x) {
                bool hit = false;
                if (x < w) {
                    for (int dy = -r; dy <= r && !hit; ++dy) {
                        const int row = y + dy;
                        const int half = reach[static_cast<std::size_t>(std::abs(dy))];
                        if (row < 0 || row >= h || half < 0) continue;
                        const int a = std::max(0, x - half);
                        const int b = std::min(w - 1, x + half);
                        hit = at(row, b + 1) - at(row, a) > 0;
                    }
                }
                if (hit && runStart < 0) runStart = x;
                if (!hit && runStart >= 0) {
                    const int left = static_cast<int>(std::floor(spriteRect.left() + runStart * sx));
                    const int right = static_cast<int>(std::ceil(spriteRect.left() + x * sx));
                    const int top = static_cast<int>(std::floor(spriteRect.top() + y * sy));
                    const int bottom = static_cast<int>(std::ceil(spriteRect.top() + (y + 1) * sy));
                    // Rows of the same span one under the other become one rectangle.
                    if (!rects.empty() && rects.back().left() == left && rects.back().right() == right - 1 &&
                        rects.back().bottom() >= top - 1 && rects.back().top() < top) {
                        rects.back().setBottom(bottom - 1);
                    } else {
                        rects.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
                    }
                    runStart = -1;
                }
            }
        }
    }
    for (const QRectF& e : extra) {
        if (!(e.left() < e.right() && e.top() < e.bottom())) continue;
        const QRectF grown = e.adjusted(-extraPadding, -extraPadding, extraPadding, extraPadding);
        rects.emplace_back(QPoint(static_cast<int>(std::floor(grown.left())), static_cast<int>(std::floor(grown.top()))),
                           QPoint(static_cast<int>(std::ceil(grown.right())) - 1,
                                  static_cast<int>(std::ceil(grown.bottom())) - 1));
    }
    QRegion region;
    for (const QRect& rect : rects) region += rect;
    return region;
}

} // namespace tamora
