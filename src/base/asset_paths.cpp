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

QString installedRoot() {
#ifdef TAMORA_INSTALLED_ASSET_RELDIR
    const QString relative = QString::fromUtf8(TAMORA_INSTALLED_ASSET_RELDIR);
#else
    const QString relative = QStringLiteral("../share/tamora/assets");
#endif
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath(relative));
}

// An installed copy comes before the source tree, so an installed build never reads the tree it
// was built from.
QStringList roots() {
    QStringList out;
    const QString fromEnv = qEnvironmentVariable("TAMORA_ASSET_DIR");
    if (!fromEnv.isEmpty()) out << fromEnv;
    out << installedRoot();
    out << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"));
#ifdef TAMORA_SOURCE_ASSET_DIR
    out << QString::fromUtf8(TAMORA_SOURCE_ASSET_DIR);
#endif
    return out;
}
} // namespace

QString assetPath(const QString& relativePath) {
    const QString rest = insideAssets(relativePath);
    for (const QString& root : roots()) {
        const QString candidate = QDir(root).filePath(rest);
        if (QFileInfo::exists(candidate)) {
            return QDir::cleanPath(candidate);
        }
    }
    return QDir::cleanPath(QDir(installedRoot()).filePath(rest));
}

QString assetRoot() {
    for (const QString& root : roots()) {
        if (QFileInfo(root).isDir()) return QDir::cleanPath(root);
    }
    return {};
}

} // namespace tamora
