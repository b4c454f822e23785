/*
 * Builds the light and dark look of the application from two fixed colour tables. A table feeds a
 * QPalette and then a style sheet for what the palette cannot express, and the results travel
 * together in one ThemeData. One theme is held as the current one, which starts as light and is
 * replaced as a whole by setCurrent. The gradients and shadows are computed on demand from
 * whichever theme the caller passes in, not from the current one.
 */
#include "core/theme/app_theme.h"

namespace tamora {

namespace {
// fromRgb ignores the alpha byte and yields an opaque colour, so the tables can use plain 0xRRGGBB
// values.
QColor c(QRgb rgb) {
    return QColor::fromRgb(rgb);
}

// The values are positional and follow the declaration order of ColorScheme, 29 in number.
// Reordering its fields silently shifts the colours, and a value left out at the end becomes an
// invalid QColor without a compile error.
ColorScheme lightScheme() {
    return ColorScheme{
        c(0x8B4A63), c(0xFFFFFF), c(0xFFD9E4), c(0x6F334C), c(0x735760), c(0xFFFFFF), c(0xFFD9E4), c(0x5A3F48),
        c(0x7D5636), c(0xFFFFFF), c(0xFFDCC4), c(0x623F21), c(0xBA1A1A), c(0xFFFFFF), c(0xFFDAD6), c(0x93000A),
        c(0xFFF8F8), c(0x22191C), c(0x514347), c(0xFFFFFF), c(0xFFF0F3), c(0xFAEAED), c(0xF4E4E7), c(0xEEDFE2),
        c(0x837377), c(0xD5C2C6), c(0x000000), c(0x372E31), c(0xFFB0CC),
    };
}

// Same order as lightScheme. The last entry of each table is the primary of the other: 0xFFB0CC
// there, 0x8B4A63 here.
ColorScheme darkScheme() {
    return ColorScheme{
        c(0xFFB0CC), c(0x541D35), c(0x6F334C), c(0xFFD9E4), c(0xE2BDC8), c(0x422932), c(0x5A3F48), c(0xFFD9E4),
        c(0xF0BC95), c(0x48290D), c(0x623F21), c(0xFFDCC4), c(0xFFB4AB), c(0x690005), c(0x93000A), c(0xFFDAD6),
        c(0x191114), c(0xEEDFE2), c(0xD5C2C6), c(0x130C0F), c(0x22191C), c(0x261D20), c(0x31282A), c(0x3C3235),
        c(0x9D8C91), c(0x514347), c(0x000000), c(0xEEDFE2), c(0x8B4A63),
    };
}

// Alpha is written on the 0 to 255 scale that Qt style sheets accept, not the 0 to 1 scale of web
// CSS. The light onSurface at 0.38 opacity becomes rgba(34,25,28,97).
QString css(const QColor& color) {
    if (color.alpha() == 255) return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QPalette paletteFor(const ColorScheme& s) {
    QPalette p;
    p.setColor(QPalette::Window, s.surface);
    p.setColor(QPalette::WindowText, s.onSurface);
    p.setColor(QPalette::Base, s.surfaceContainerLowest);
    p.setColor(QPalette::AlternateBase, s.surfaceContainerLow);
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::PlaceholderText, s.onSurfaceVariant);
    p.setColor(QPalette::Button, s.surfaceContainerHigh);
    p.setColor(QPalette::ButtonText, s.onSurface);
    p.setColor(QPalette::BrightText, s.error);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::Link, s.primary);
    // Tooltips use the inverted pair, as does the QToolTip rule in styleSheetFor; change both
    // together.
    p.setColor(QPalette::ToolTipBase, s.inverseSurface);
    p.setColor(QPalette::ToolTipText, s.surface);
    p.setColor(QPalette::Light, s.surfaceContainerLowest);
    p.setColor(QPalette::Midlight, s.surfaceContainerHigh);
    p.setColor(QPalette::Mid, s.outlineVariant);
    p.setColor(QPalette::Dark, s.outline);
    p.setColor(QPalette::Shadow, s.shadow);
    // Must come after the calls above: setColor without a group sets every group, so it would
    // overwrite a disabled colour set earlier.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, withAlpha(s.onSurface, 0.38));
    }
    return p;
}

// Widget styling the palette cannot express: rounded filled fields and buttons, chips, menus.
QString styleSheetFor(const ThemeData& t) {
    const ColorScheme& s = t.colors;
    QString q;
    q += QStringLiteral("QToolTip { color: %1; background: %2; border: none; border-radius: 8px; padding: 6px 10px; }\n")
             .arg(css(s.surface), css(s.inverseSurface));
    // The transparent 2px border reserves the room the focus border takes, so the text does not
    // shift when the field gains focus. The two-string arg() fills %1 and %2; the single calls
    // after it fill the lowest number left.
    q += QStringLiteral("QLineEdit { background: %1; color: %2; border: 2px solid transparent; border-radius: %3px;"
                        " padding: 14px 16px; font-size: 15px; selection-background-color: %4; }\n")
             .arg(css(t.fieldFillColor()), css(s.onSurface))
             .arg(AppTheme::kFieldRadius)
             .arg(css(withAlpha(s.primary, 0.35)));
    q += QStringLiteral("QLineEdit:focus { border: 2px solid %1; }\n").arg(css(s.primary));
    // Fields with a floating label keep the top of the field for the label.
    q += QStringLiteral("QLineEdit[kind=\"floating\"] { padding: 22px 18px 4px 18px; }\n");
    // Repeats the disabled colour of paletteFor, because the colour in the QLineEdit rule above
    // takes precedence over the palette.
    q += QStringLiteral("QLineEdit:disabled { color: %1; }\n").arg(css(withAlpha(s.onSurface, 0.38)));
    // The button rules match the dynamic property "kind". A button whose property changes after it
    // was first styled must be polished again to pick up the new rule.
    q += QStringLiteral("QPushButton[kind=\"filled\"] { background: %1; color: %2; border: none; border-radius: %3px;"
                        " min-height: %4px; padding: 0 24px; font-size: 16px; font-weight: 600; }\n")
             .arg(css(s.primary), css(s.onPrimary))
             .arg(AppTheme::kButtonRadius)
             .arg(AppTheme::kButtonHeight);
    // Solid buttons tint by mixing toward their text colour. In the light theme #8B4A63 moves 8 %
    // toward white: red 139 + 116 * 0.08 = 148, giving #94586F.
    q += QStringLiteral("QPushButton[kind=\"filled\"]:hover { background: %1; }\n")
             .arg(css(mixColors(s.primary, s.onPrimary, 0.08)));
    // A pressed button is usually hovered too. Both rules have equal weight, so the later one wins
    // and this must stay below the hover rule.
    q += QStringLiteral("QPushButton[kind=\"filled\"]:pressed { background: %1; }\n")
             .arg(css(mixColors(s.primary, s.onPrimary, 0.16)));
    q += QStringLiteral("QPushButton[kind=\"text\"] { background: transparent; color: %1; border: none;"
                        " border-radius: 20px; padding: 8px 16px; font-size: 15px; font-weight: 600; }\n")
             .arg(css(s.primary));
    // With no fill of its own to mix, this button gets a translucent layer of the primary colour
    // instead.
    q += QStringLiteral("QPushButton[kind=\"text\"]:hover { background: %1; }\n").arg(css(withAlpha(s.primary, 0.08)));
    q += QStringLiteral("QPushButton[kind=\"chip\"] { background: %1; color: %2; border: none; border-radius: %3px;"
                        " padding: 8px 14px; font-size: 13px; font-weight: 600; }\n")
             .arg(css(s.secondaryContainer), css(s.onSecondaryContainer))
             .arg(AppTheme::kChipRadius);
    q += QStringLiteral("QPushButton[kind=\"chip\"]:hover { background: %1; }\n")
             .arg(css(mixColors(s.secondaryContainer, s.onSecondaryContainer, 0.08)));
    // The chosen chip of a row is filled with the primary colour, so it reads as chosen at a glance.
    q += QStringLiteral("QPushButton[kind=\"chip\"]:checked { background: %1; color: %2; }\n")
             .arg(css(s.primary), css(s.onPrimary));
    // Without this rule a hovered chosen chip would show no change: :hover and :checked weigh the
    // same, and :checked comes later.
    q += QStringLiteral("QPushButton[kind=\"chip\"]:checked:hover { background: %1; }\n")
             .arg(css(mixColors(s.primary, s.onPrimary, 0.08)));
    q += QStringLiteral("QToolButton[kind=\"icon\"] { background: transparent; border: none; border-radius: 20px; }\n");
    q += QStringLiteral("QToolButton[kind=\"icon\"]:hover { background: %1; }\n").arg(css(withAlpha(s.onSurface, 0.08)));
    q += QStringLiteral("QToolButton[kind=\"icon\"]:pressed { background: %1; }\n").arg(css(withAlpha(s.onSurface, 0.12)));
    // The content widget is a child of the viewport, which is a child of the scroll area; hence
    // the two steps in the selector.
    q += QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }\n");
    // Zero-height line controls remove the arrow buttons at the ends of the bar.
    q += QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }\n"
                        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; }\n"
                        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }\n")
             .arg(css(withAlpha(s.onSurfaceVariant, 0.35)));
    q += QStringLiteral("QDialog { background: %1; }\n").arg(css(s.surfaceContainerHigh));
    // The margin of -7px centres the 18px handle on the 4px groove, (18 - 4) / 2 = 7, and a radius
    // of 9px makes it round. Change these numbers together.
    q += QStringLiteral("QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }\n"
                        "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }\n"
                        "QSlider::handle:horizontal { background: %2; width: 18px; height: 18px; margin: -7px 0;"
                        " border-radius: 9px; }\n")
             .arg(css(s.secondaryContainer), css(s.primary));
    return q;
}

// A function-local static, so the light theme is built on first use and not during program
// start-up.
ThemeData& currentSlot() {
    static ThemeData theme = AppTheme::light();
    return theme;
}
} // namespace

// Mixes each channel, alpha included, and rounds to the nearest integer. An amount of 0 gives a
// and 1 gives b; the amount is not clamped.
QColor mixColors(const QColor& a, const QColor& b, qreal amount) {
    const auto lerp = [amount](int x, int y) { return qRound(x + (y - x) * amount); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                  lerp(a.alpha(), b.alpha()));
}

// Replaces the alpha instead of scaling it, so any transparency the colour already had is lost.
QColor withAlpha(const QColor& color, qreal opacity) {
    QColor out = color;
    out.setAlphaF(static_cast<float>(opacity));
    return out;
}

// Translucent, so what is painted beneath shows through the card.
QColor ThemeData::cardColor() const {
    return withAlpha(colors.surfaceContainerHighest, 0.6);
}

QColor ThemeData::fieldFillColor() const {
    return withAlpha(colors.surfaceContainerHighest, 0.5);
}

QColor ThemeData::onAccentColor() const {
    return isDark() ? colors.onPrimary : QColor(Qt::white);
}

ThemeData AppTheme::build(ThemeBrightness brightness) {
    ThemeData t;
    t.brightness = brightness;
    t.colors = brightness == ThemeBrightness::dark ? darkScheme() : lightScheme();
    // Neither the palette nor the style sheet carries a font family, so the code that installs the
    // theme has to apply this list itself.
    t.fontFamilies = {QStringLiteral("Microsoft YaHei"), QStringLiteral("PingFang SC"), QStringLiteral("Noto Sans CJK SC")};
    // The colours must be set by now: paletteFor takes them directly, and styleSheetFor also reads
    // them through fieldFillColor().
    t.palette = paletteFor(t.colors);
    t.styleSheet = styleSheetFor(t);
    return t;
}

ThemeData AppTheme::light() {
    return build(ThemeBrightness::light);
}

ThemeData AppTheme::dark() {
    return build(ThemeBrightness::dark);
}

// Lightness runs from 0 to 255; 127 still counts as dark and 128 as light. Pass the desktop's own
// palette: one made by paletteFor from the dark scheme, with window colour #191114, would give
// dark again whatever the desktop uses.
ThemeData AppTheme::forSystem(const QPalette& platformPalette) {
    // Qt 6.4 has no colour-scheme hint; a dark desktop shows as a dark window colour.
    return platformPalette.color(QPalette::Window).lightness() < 128 ? dark() : light();
}

const ThemeData& AppTheme::current() {
    return currentSlot();
}

// Overwrites the slot in place, so references obtained from current() show the new theme, while
// colours copied out earlier keep the old one. The application's palette and style sheet are not
// touched here.
void AppTheme::setCurrent(const ThemeData& theme) {
    currentSlot() = theme;
}

// The end points are the corners of the given area, so a resized area needs a new gradient.
QLinearGradient AppGradients::background(const ThemeData& theme, const QRectF& area) {
    const ColorScheme& s = theme.colors;
    const QColor pink = QColor::fromRgba(AppTheme::kSeed);
    QLinearGradient g(area.topLeft(), area.bottomRight());
    // Dark tints the middle and light tints both ends. For dark, #191114 mixed 10 % toward the
    // seed pink gives #301C24.
    if (theme.isDark()) {
        g.setColorAt(0, s.surface);
        g.setColorAt(0.5, mixColors(s.surface, pink, 0.1));
        g.setColorAt(1, s.surface);
    } else {
        g.setColorAt(0, mixColors(s.surface, pink, 0.1));
        g.setColorAt(0.5, s.surface);
        g.setColorAt(1, mixColors(s.surface, s.tertiary, 0.1));
    }
    return g;
}

QLinearGradient AppGradients::accent(const ThemeData& theme, const QRectF& area) {
    QLinearGradient g(area.topLeft(), area.bottomRight());
    g.setColorAt(0, theme.colors.primary);
    g.setColorAt(1, theme.colors.tertiary);
    return g;
}

// Strength scales opacity, offset and blur together: 2 in the dark theme gives opacity 0.7, offset
// 20 and blur 48. The cap keeps the opacity valid for setAlphaF, as 3 would give 1.05.
SoftShadow AppShadows::soft(const ThemeData& theme, qreal strength) {
    const qreal opacity = (theme.isDark() ? 0.35 : 0.1) * strength;
    return SoftShadow{withAlpha(QColor(Qt::black), qMin<qreal>(1.0, opacity)), QPointF(0, 10 * strength), 24 * strength};
}

} // namespace tamora
