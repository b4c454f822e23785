#include "base/asset_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tamora {

namespace {
// "assets/tray/x.ico" and "tray/x.ico" both name the file inside an assets folder.
QString insideAssets(const QString& relativePath) {
    QString rest = QDir::fromNativeSeparators(relativePath);
    if (rest.startsWith(QStringLiteral("assets/"))) {
        rest = rest.mid(7);
    }
    return rest;
}
} // namespace

QString assetPath(const QString& relativePath) {
    const QString rest = insideAssets(relativePath);
    QStringList roots;
    const QString fromEnv = qEnvironmentVariable("TAMORA_ASSET_DIR");
    if (!fromEnv.isEmpty()) {
        roots << fromEnv;
    }
#ifdef TAMORA_SOURCE_ASSET_DIR
    roots << QString::fromUtf8(TAMORA_SOURCE_ASSET_DIR);
#endif
    const QString nextToExe = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"));
    roots << nextToExe;
    for (const QString& root : roots) {
        const QString candidate = QDir(root).filePath(rest);
        if (QFileInfo::exists(candidate)) {
            return QDir::cleanPath(candidate);
        }
    }
    return QDir::cleanPath(QDir(nextToExe).filePath(rest));
}

} // namespace tamora
