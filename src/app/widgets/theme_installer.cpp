#include "app/widgets/theme_installer.h"

#include <QApplication>
#include <QFont>
#include <QStyle>

namespace tamora {

namespace {
// The platform's own palette, captured before ours replaces it.
const QPalette& platformPalette() {
    static const QPalette palette = QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
    return palette;
}
} // namespace

ThemeData systemTheme() {
    return AppTheme::forSystem(platformPalette());
}

void installTheme(const ThemeData& theme) {
    (void)platformPalette();
    AppTheme::setCurrent(theme);
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    QFont font = QApplication::font();
    font.setFamilies(theme.fontFamilies);
    font.setPixelSize(14);
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);
    QApplication::setPalette(theme.palette);
    app->setStyleSheet(theme.styleSheet);
}

} // namespace tamora
