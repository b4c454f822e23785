/*
 * Names the app's data folders and deletes copied photos from the uploads folder.
 */
#include "core/persistence/app_folders.h"

#include "base/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace tamora {

QString applicationSupportDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString uploadCopiesFolder() {
    return applicationSupportDirectory() + QStringLiteral("/uploads");
}

void deleteUploadCopies(const QStringList& paths) {
    const QString folder = QDir(uploadCopiesFolder()).absolutePath();
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // The file's direct parent must be the uploads folder, so files in its subfolders stay, as
        // do folders and empty paths.
        if (path.isEmpty() || info.absolutePath() != folder || !info.isFile()) continue;
        QFile file(path);
        if (!file.remove()) debugLog(QStringLiteral("[UploadCopies] delete error: ") + file.errorString());
    }
}

} // namespace tamora
