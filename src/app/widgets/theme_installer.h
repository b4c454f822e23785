#pragma once

#include "core/theme/app_theme.h"

namespace tamora {

// Makes `theme` the application's palette, style sheet and font (CJK fallbacks included), and the
// theme views draw with.
void installTheme(const ThemeData& theme);
// The light or dark theme, following the desktop's setting as it was when the app started.
ThemeData systemTheme();

} // namespace tamora
