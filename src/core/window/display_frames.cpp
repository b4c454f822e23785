/*
 * Turns the list of displays into the rectangles used to place windows. visibleFrames keeps the
 * list's order, one rectangle per display, while primaryDisplayArea builds on primaryDisplay's
 * choice.
 */
#include "core/window/display_frames.h"

namespace tamora {

bool frameContains(const QRectF& frame, const QPointF& point) {
    return frame.left() <= point.x() && point.x() < frame.right() && frame.top() <= point.y() &&
           point.y() < frame.bottom();
}

QPointF bottomCenterOf(const QRectF& rect) {
    return {rect.left() + rect.width() / 2, rect.bottom()};
}

std::vector<QRectF> visibleFrames(const std::vector<ScreenDisplay>& displays) {
    std::vector<QRectF> frames;
    frames.reserve(displays.size());
    for (const ScreenDisplay& d : displays) {
        const QPointF origin = d.visiblePosition.value_or(QPointF(0, 0));
        frames.emplace_back(origin, d.visibleSize.value_or(d.size));
    }
    return frames;
}

const ScreenDisplay* primaryDisplay(const std::vector<ScreenDisplay>& displays) {
    if (displays.empty()) return nullptr;
    for (const ScreenDisplay& d : displays) {
        // This points into the caller's vector, so it must not be used after that vector changes
        // or goes away.
        if (d.primary) return &d;
    }
    for (const ScreenDisplay& d : displays) {
        if (!d.visiblePosition || *d.visiblePosition == QPointF(0, 0)) return &d;
    }
    return &displays.front();
}

std::optional<QRectF> primaryDisplayArea(const std::vector<ScreenDisplay>& displays) {
    const ScreenDisplay* chosen = primaryDisplay(displays);
    // Unlike visibleFrames, this does not fall back to the full size, so a caller can tell an
    // unknown work area from a known one.
    if (!chosen || !chosen->visibleSize) return std::nullopt;
    return QRectF(chosen->visiblePosition.value_or(QPointF(0, 0)), *chosen->visibleSize);
}

} // namespace tamora
