#pragma once

#include "core/theme/app_theme.h"

#include <QString>

#include <optional>

namespace tamora {

// Makes `theme` the application's palette, style sheet and font (CJK fallbacks included), and the
// theme views draw with.
void installTheme(const ThemeData& theme);

// The desktop's light or dark setting. TAMORA_COLOR_SCHEME=dark or =light overrides it (for
// screenshots and checks on a desktop that has no dark setting, such as a bare X server); any
// other value is ignored.
ThemeBrightness systemBrightness();
ThemeData systemTheme();

// Reads the override above from `value`: "dark" or "light" (any case, surrounding spaces ignored).
std::optional<ThemeBrightness> colorSchemeOverride(const QString& value);

} // namespace tamora
