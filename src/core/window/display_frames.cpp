/*
 * Turns display descriptions into usable rectangles and picks the one a window or the pet belongs
 * to. visibleFrames feeds homeFrame, which tries feet, then centre, then distance, while
 * primaryDisplayArea builds on primaryDisplay. Nothing is stored here, and returned pointers point
 * into the caller's vector, so that vector must outlive them unchanged.
 */
#include "core/window/display_frames.h"

#include <limits>

namespace tamora {

bool frameContains(const QRectF& frame, const QPointF& point) {
    return frame.left() <= point.x() && point.x() < frame.right() && frame.top() <= point.y() &&
           point.y() < frame.bottom();
}

QPointF bottomCenterOf(const QRectF& rect) {
    return {rect.left() + rect.width() / 2, rect.bottom()};
}

const QRectF* homeFrame(const std::vector<QRectF>& frames, const QPointF& anchor, const QPointF& center) {
    for (const QRectF& f : frames) {
        if (frameContains(f, anchor)) return &f;
    }
    const QRectF* home = nullptr;
    for (const QRectF& f : frames) {
        if (frameContains(f, center)) home = &f; // the last one wins
    }
    // Distance counts only when no frame holds either point, for example after the display under
    // the window is gone.
    if (home) return home;
    double best = std::numeric_limits<double>::infinity();
    for (const QRectF& f : frames) {
        const QPointF d = f.center() - anchor;
        // Squared distances order the same as real ones, so no root is needed; the strict
        // comparison keeps the earlier frame on a tie.
        if (const double distance = d.x() * d.x() + d.y() * d.y(); distance < best) {
            best = distance;
            home = &f;
        }
    }
    return home;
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
        if (d.primary) return &d;
    }
    for (const ScreenDisplay& d : displays) {
        if (!d.visiblePosition || *d.visiblePosition == QPointF(0, 0)) return &d;
    }
    return &displays.front();
}

std::optional<QRectF> primaryDisplayArea(const std::vector<ScreenDisplay>& displays) {
    const ScreenDisplay* chosen = primaryDisplay(displays);
    // Unlike visibleFrames, this does not fall back to the full size.
    if (!chosen || !chosen->visibleSize) return std::nullopt;
    return QRectF(chosen->visiblePosition.value_or(QPointF(0, 0)), *chosen->visibleSize);
}

} // namespace tamora
