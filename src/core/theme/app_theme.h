#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QPalette>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace tamora {

enum class ThemeBrightness { light, dark };

// The Material 3 "tonal spot" colours of the seed 0xFFFF7EB3, as constants (same values the
// public Material colour utilities produce for this seed).
struct ColorScheme {
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, onSurfaceVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor outline, outlineVariant, shadow, inverseSurface, inversePrimary;
};

// Everything the main window's look is made of.
struct ThemeData {
    ThemeBrightness brightness = ThemeBrightness::light;
    ColorScheme colors;
    QStringList fontFamilies;
    QPalette palette;
    QString styleSheet;

    bool isDark() const { return brightness == ThemeBrightness::dark; }
    // Cards: the highest surface container at 60 %.
    QColor cardColor() const;
    // Text fields: the highest surface container at 50 %.
    QColor fieldFillColor() const;
    // Text and marks on the accent gradient: white on the light theme's deep rose, the dark
    // on-primary on the dark theme's pale pink (white there is barely visible).
    QColor onAccentColor() const;
};

class AppTheme final {
public:
    static constexpr QRgb kSeed = 0xFFFF7EB3;
    static constexpr int kCardRadius = 22;
    static constexpr int kButtonRadius = 16;
    static constexpr int kButtonHeight = 52;
    static constexpr int kFieldRadius = 16;
    static constexpr int kChipRadius = 14;

    static ThemeData light();
    static ThemeData dark();
    // Follows the desktop's light or dark setting.
    static ThemeData forSystem(const QPalette& platformPalette);

    // The theme views draw with (set when the theme is installed; light until then).
    static const ThemeData& current();
    static void setCurrent(const ThemeData& theme);

private:
    static ThemeData build(ThemeBrightness brightness);
};

// `a` mixed `amount` (0..1) of the way toward `b`.
QColor mixColors(const QColor& a, const QColor& b, qreal amount);
QColor withAlpha(const QColor& color, qreal opacity);

class AppGradients final {
public:
    // The backdrop of the auth and setup shells and of main-window pages (top-left -> bottom-right).
    static QLinearGradient background(const ThemeData& theme, const QRectF& area);
    // [primary, tertiary], top-left -> bottom-right.
    static QLinearGradient accent(const ThemeData& theme, const QRectF& area);
};

struct SoftShadow {
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;
};

class AppShadows final {
public:
    static SoftShadow soft(const ThemeData& theme, qreal strength = 1.0);
};

} // namespace tamora
