#include "app/widgets/theme_installer.h"

#include <QApplication>
#include <QFont>

namespace tamora {

namespace {
bool installedOnce = false;

// The desktop's own palette. Before ours is installed that is the application palette; afterwards
// an empty palette set on the application resolves to the platform's, and ours is put back.
QPalette platformPalette() {
    if (!installedOnce) return QApplication::palette();
    const QPalette ours = QApplication::palette();
    QApplication::setPalette(QPalette());
    const QPalette platform = QApplication::palette();
    QApplication::setPalette(ours);
    return platform;
}
} // namespace

std::optional<ThemeBrightness> colorSchemeOverride(const QString& value) {
    const QString v = value.trimmed().toLower();
    if (v == u"dark") return ThemeBrightness::dark;
    if (v == u"light") return ThemeBrightness::light;
    return std::nullopt;
}

ThemeBrightness systemBrightness() {
    if (const auto forced = colorSchemeOverride(qEnvironmentVariable("TAMORA_COLOR_SCHEME"))) return *forced;
    return AppTheme::forSystem(platformPalette()).brightness;
}

ThemeData systemTheme() {
    return systemBrightness() == ThemeBrightness::dark ? AppTheme::dark() : AppTheme::light();
}

void installTheme(const ThemeData& theme) {
    installedOnce = true;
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
