/*
 * Writes the pet window's bounds to the preferences and later turns them back into a place on
 * whatever displays exist then. Saving stores four numbers plus a text signature of the display
 * under the window's centre. Restoring rebuilds a rectangle of the requested size from those
 * numbers, matches it against the current displays and fits the result into a work area before
 * moving the window. Signatures are compared exactly, so rounding, encoding and decoding must
 * agree. A restore writes nothing back.
 */
#include "core/window/window_position_store.h"

#include "base/errors.h"
#include "base/log.h"
#include "core/window/display_frames.h"
#include "platform/desktop_platform.h"
#include "platform/preference_store.h"
#include "platform/window_service.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tamora {

namespace {

// The range is tested before the cast because converting a double outside int's range is undefined
// behaviour. Testing the rounded value matters at the edge: 2147483647.4 rounds down and passes,
// 2147483647.5 rounds up and is refused.
std::optional<int> roundedInt(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double r = std::round(value); // halves away from zero
    if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(r);
}

// Decimal digits with an optional minus sign, nothing else.
std::optional<int> strictInt(QStringView text) {
    // The digits are checked by hand because toInt alone also accepts forms such as a leading plus
    // sign.
    const QStringView digits = text.startsWith(u'-') ? text.mid(1) : text;
    if (digits.isEmpty()) return std::nullopt;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    bool ok = false;
    // Text made only of digits can still overflow, as "2147483648" does; ok is then false and the
    // value is absent.
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// split keeps empty parts, so "1920x" yields two parts and fails on the empty second one, while
// "1x2x3" fails on the count.
std::optional<std::pair<int, int>> intPair(QStringView text) {
    const QList<QStringView> parts = text.split(u'x');
    if (parts.size() != 2) return std::nullopt;
    const auto a = strictInt(parts[0]);
    const auto b = strictInt(parts[1]);
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
}

} // namespace

QString DisplaySignature::encode() const {
    // QString::number ignores the locale, so no group separators appear that strictInt would
    // refuse. A 1920 by 1080 display with its origin at (-1920, 40) ends in "1920x1080@-1920x40".
    return name + u'|' + QString::number(width) + u'x' + QString::number(height) + u'@' + QString::number(x) + u'x' +
           QString::number(y);
}

std::optional<DisplaySignature> DisplaySignature::decode(const QString& text) {
    const QList<QStringView> parts = QStringView(text).split(u'|');
    if (parts.size() != 2) return std::nullopt;
    const QStringView rest = parts[1];
    const qsizetype at = rest.indexOf(u'@');
    if (at < 0) return std::nullopt;
    // The cut is at the first @, so a second one ends up in the origin text and makes intPair
    // refuse it.
    const auto size = intPair(rest.left(at));
    const auto origin = intPair(rest.mid(at + 1));
    if (!size || !origin) return std::nullopt;
    return DisplaySignature{parts[0].toString(), size->first, size->second, origin->first, origin->second};
}

std::optional<DisplaySignature> DisplaySignature::of(const ScreenDisplay& display) {
    // An unknown work-area origin counts as (0, 0). displayInfos and save use the same default,
    // which keeps signatures and frames consistent.
    const QPointF origin = display.visiblePosition.value_or(QPointF(0, 0));
    const auto w = roundedInt(display.size.width());
    const auto h = roundedInt(display.size.height());
    const auto x = roundedInt(origin.x());
    const auto y = roundedInt(origin.y());
    if (!w || !h || !x || !y) return std::nullopt;
    return DisplaySignature{display.name, *w, *h, *x, *y};
}

size_t qHash(const DisplaySignature& s, size_t seed) noexcept {
    // Covers the fields operator== compares, so equal signatures hash equally. Anything added here
    // must take part in that comparison too.
    return qHashMulti(seed, s.name, s.width, s.height, s.x, s.y);
}

std::vector<DisplayInfo> displayInfos(const std::vector<ScreenDisplay>& displays) {
    std::vector<DisplayInfo> out;
    out.reserve(displays.size());
    for (const ScreenDisplay& d : displays) {
        // A display whose geometry is not a number cannot be matched or restored onto.
        if (auto signature = DisplaySignature::of(d)) {
            // The frame pairs the work-area origin with the full size, so it can reach past the
            // display: origin y 40 and height 1080 end at 1120. restoreAndApply therefore clamps
            // again into the work areas.
            out.push_back({*signature, QRectF(d.visiblePosition.value_or(QPointF(0, 0)), d.size)});
        }
    }
    return out;
}

QRectF clampIntoFrame(const QRectF& target, const QRectF& frame) {
    const double maxLeft = frame.right() - target.width();
    const double maxTop = frame.bottom() - target.height();
    // std::clamp is undefined when its upper bound is below its lower one, hence the test first.
    // In a frame from 0 to 1920, a width of 300 gives maxLeft 1620, so left 1700 becomes 1620; a
    // width of 2000 gives -80, so left becomes 0 and the excess hangs over on the right.
    const double left = maxLeft < frame.left() ? frame.left() : std::clamp(target.left(), frame.left(), maxLeft);
    const double top = maxTop < frame.top() ? frame.top() : std::clamp(target.top(), frame.top(), maxTop);
    return {left, top, target.width(), target.height()};
}

QRectF resolveRestoreBounds(const std::vector<DisplayInfo>& displays, const QRectF& fallback,
                            const QRectF& target, const std::optional<DisplaySignature>& signature) {
    if (displays.empty()) return target;
    const QPointF c = target.center();
    if (signature) {
        for (const DisplayInfo& d : displays) {
            // The remembered display is tried before the others, so a target whose centre now lies
            // on a different display is still pulled back to this one.
            if (d.signature == *signature) {
                return frameContains(d.frame, c) ? target : clampIntoFrame(target, d.frame);
            }
        }
    }
    for (const DisplayInfo& d : displays) {
        if (frameContains(d.frame, c)) return target;
    }
    return fallback;
}

// Integers are accepted as well as doubles. A value of another type reads as absent, which makes
// restoreAndApply treat the position as never stored.
std::optional<double> WindowPositionStore::readDouble(const QString& key) const {
    const std::optional<PrefValue> value = m_prefs.get(key);
    if (!value) return std::nullopt;
    if (const double* d = std::get_if<double>(&*value)) return *d;
    if (const qint64* i = std::get_if<qint64>(&*value)) return static_cast<double>(*i);
    return std::nullopt;
}

void WindowPositionStore::save() {
    try {
        // Where the app cannot place its window it does not know where it stands either: nothing
        // is stored that did not happen.
        if (!windowService().canPlaceWindow()) return;
        const QRectF bounds = windowService().bounds();
        std::vector<PrefChange> changes{
            {WindowPrefKeys::left, bounds.left()},
            {WindowPrefKeys::top, bounds.top()},
            {WindowPrefKeys::width, bounds.width()},
            {WindowPrefKeys::height, bounds.height()},
        };
        // Without a display list the old signature stays: it still names the last known display.
        std::vector<ScreenDisplay> displays;
        try {
            displays = screenService().displays();
        } catch (const std::exception&) {
        }
        if (!displays.empty()) {
            // The first display stands in when the window's centre is on none of them.
            const ScreenDisplay* under = &displays.front();
            for (const ScreenDisplay& d : displays) {
                if (frameContains(QRectF(d.visiblePosition.value_or(QPointF(0, 0)), d.size), bounds.center())) {
                    under = &d;
                    break;
                }
            }
            if (auto signature = DisplaySignature::of(*under)) {
                changes.emplace_back(WindowPrefKeys::displaySignature, signature->encode());
            }
        }
        if (!m_prefs.apply(changes)) {
            // apply reports failure through its result; throwing hands it to the catch below, so
            // it is logged like the other failures.
            throw StateError(m_prefs.lastError().isEmpty() ? QStringLiteral("the preference store refused the write")
                                                           : m_prefs.lastError());
        }
    } catch (const std::exception& e) {
        logError(u"WindowPositionStore", u"save", errorText(e));
    }
}

void WindowPositionStore::restoreAndApply(const QSizeF& size) {
    try {
        if (!windowService().canPlaceWindow()) return;
        const auto left = readDouble(WindowPrefKeys::left);
        const auto top = readDouble(WindowPrefKeys::top);
        const auto width = readDouble(WindowPrefKeys::width);
        const auto height = readDouble(WindowPrefKeys::height);
        // One missing value is enough to discard the other three, since a partial rectangle has no
        // usable bottom-centre.
        if (!left || !top || !width || !height) {
            placeFirstTime(size);
            return;
        }
        const QRectF saved(*left, *top, *width, *height);
        // Keeps the bottom-centre fixed while the size changes. Saved bounds at (100, 200) sized
        // 200 by 300 have it at (200, 500); a new size of 300 by 400 gives left 50 and top 100.
        const QRectF target(saved.center().x() - size.width() / 2, saved.bottom() - size.height(), size.width(),
                            size.height());
        std::optional<DisplaySignature> signature;
        if (auto text = m_prefs.getString(WindowPrefKeys::displaySignature)) {
            // Undecodable text leaves the signature empty, and the target's centre alone then
            // decides the display.
            signature = DisplaySignature::decode(*text);
        }
        const std::vector<ScreenDisplay> screens = screenService().displays();
        const std::vector<DisplayInfo> displays = displayInfos(screens);
        // A place on no display now: where a first start puts the pet (on the primary work area),
        // or centred on the primary display where its work area is unknown.
        QRectF fallback = firstPlacement(size).value_or(QRectF());
        // A default QRectF is null, so it marks that there was no first placement.
        if (fallback.isNull() && !displays.empty()) {
            const ScreenDisplay* primary = primaryDisplay(screens);
            const QRectF frame(primary->visiblePosition.value_or(QPointF(0, 0)), primary->size);
            fallback = QRectF(frame.left() + (frame.width() - size.width()) / 2,
                              frame.top() + (frame.height() - size.height()) / 2, size.width(), size.height());
        }
        QRectF placed = resolveRestoreBounds(displays, fallback, target, signature);
        // The pet stands on the work area: never under a panel or past the display's edge.
        const std::vector<QRectF> frames = visibleFrames(screens);
        // Without a home frame the rectangle is applied as resolved.
        if (const QRectF* home = homeFrame(frames, bottomCenterOf(placed), placed.center())) {
            placed = clampIntoFrame(placed, *home);
        }
        windowService().setBounds(placed);
    } catch (const std::exception& e) {
        logError(u"WindowPositionStore", u"restore", errorText(e));
    }
}

void WindowPositionStore::placeFirstTime(const QSizeF& size) {
    // Nothing remembered yet: where a user looks for a desktop pet, standing on the bottom of the
    // primary work area near its right edge, the whole window on that display.
    if (const std::optional<QRectF> rect = firstPlacement(size)) windowService().setBounds(*rect);
}

std::optional<QRectF> WindowPositionStore::firstPlacement(const QSizeF& size) {
    const std::optional<QRectF> area = primaryDisplayArea(screenService().displays());
    if (!area) return std::nullopt;
    // With a work area of 1920 by 1040 at (0, 0), a 300 by 400 window gets left 1620 and top 640.
    return QRectF(area->right() - size.width(), area->bottom() - size.height(), size.width(), size.height());
}

} // namespace tamora
