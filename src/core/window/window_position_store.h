#pragma once

#include "platform/screen_service.h"

#include <QHashFunctions>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace tamora {

class PreferenceStore;

namespace WindowPrefKeys {
inline const QString left = QStringLiteral("window_bounds_left");
inline const QString top = QStringLiteral("window_bounds_top");
inline const QString width = QStringLiteral("window_bounds_width");
inline const QString height = QStringLiteral("window_bounds_height");
inline const QString displaySignature = QStringLiteral("window_display_sig");
} // namespace WindowPrefKeys

// Which display a position belongs to: name, full size and work-area origin. Stored as
// "DISPLAY1|1920x1080@0x0".
struct DisplaySignature {
    QString name;
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;

    QString encode() const;
    // Absent for any text that is not exactly name|WxH@XxY with decimal integers.
    static std::optional<DisplaySignature> decode(const QString& text);
    // Absent when a coordinate cannot be rounded to an int (not finite, out of range).
    static std::optional<DisplaySignature> of(const ScreenDisplay& display);

    bool operator==(const DisplaySignature&) const = default;
};

size_t qHash(const DisplaySignature& signature, size_t seed = 0) noexcept;

// A display as a restore sees it: its signature and its frame (work-area origin, full size).
struct DisplayInfo {
    DisplaySignature signature;
    QRectF frame;
};

std::vector<DisplayInfo> displayInfos(const std::vector<ScreenDisplay>& displays);

// Where a window of bounds `target` goes back to: unchanged while its centre is on the
// remembered display (pulled into it when not), else unchanged while its centre is on any
// display, else `fallback` (where a first start puts it: standing on the primary work area, not
// in mid-air).
QRectF resolveRestoreBounds(const std::vector<DisplayInfo>& displays, const QRectF& fallback,
                            const QRectF& target, const std::optional<DisplaySignature>& signature);

// `target` moved inside `frame` (to the frame's left/top edge when it does not fit).
QRectF clampIntoFrame(const QRectF& target, const QRectF& frame);

// Remembers where the pet window stood and on which display. Never throws: failures are logged
// and the window keeps its bounds.
class WindowPositionStore final {
public:
    explicit WindowPositionStore(PreferenceStore& prefs) : m_prefs(prefs) {}

    void save();
    // Puts the window back at its remembered bottom-centre with the new size, inside the work area
    // of its display. When nothing was remembered yet, or the place is on no display now (another
    // display layout, another scale factor), stands it on the bottom of the primary work area at
    // its right edge.
    void restoreAndApply(const QSizeF& size);
    // Where a window of `size` stands when nothing is remembered: on the bottom of the primary
    // work area at its right edge. Absent without a display.
    static std::optional<QRectF> firstPlacement(const QSizeF& size);

private:
    std::optional<double> readDouble(const QString& key) const;
    void placeFirstTime(const QSizeF& size);

    PreferenceStore& m_prefs;
};

} // namespace tamora
