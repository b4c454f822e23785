#include "app/qt_translations.h"

#include "base/log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tamora {

QLocale uiLocale() {
    return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
}

bool installQtTranslations() {
    // Owned by the application, so it lives as long as the translations are in use.
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(uiLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        debugLog(QStringLiteral("[Translations] load error: no qtbase translation for ") + uiLocale().name() +
                 QStringLiteral(" in ") + folder);
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace tamora
