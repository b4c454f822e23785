#pragma once

#include "platform/screen_service.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace tamora {

// Half-open containment (left <= x < right, top <= y < bottom), so a point on the border of two
// side-by-side displays belongs to exactly one of them.
bool frameContains(const QRectF& frame, const QPointF& point);

QPointF bottomCenterOf(const QRectF& rect);

// The frame a window belongs to: the first holding `anchor` (its feet), else the last holding
// `center`, else the one whose centre is nearest to `anchor` (the earlier on equal distance).
// Null without frames.
const QRectF* homeFrame(const std::vector<QRectF>& frames, const QPointF& anchor, const QPointF& center);

// The area windows may use on each display: the work-area origin ((0, 0) when unknown) with the
// work-area size, or the full size when that is unknown.
std::vector<QRectF> visibleFrames(const std::vector<ScreenDisplay>& displays);

// The platform's primary display; when none is marked, the first display whose work area starts
// at (0, 0) or is unknown, else the first display. Null without displays.
const ScreenDisplay* primaryDisplay(const std::vector<ScreenDisplay>& displays);

// The work area of `primaryDisplay`. Absent without displays or when that display does not know
// its work-area size.
std::optional<QRectF> primaryDisplayArea(const std::vector<ScreenDisplay>& displays);

} // namespace tamora
