/*
 * Shows a modal Qt file dialog and returns the chosen files as absolute paths, or an empty list on
 * cancel. The dialog runs its own event loop, so the coroutine finishes without suspending.
 */
#include "platform/qt/widgets/qt_file_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace tamora {

QCoro::Task<QStringList> QtFilePicker::pickFiles(QString title, QStringList extensions) {
    QStringList patterns;
    for (const QString& ext : extensions) {
        // Both cases are listed: "png" gives "*.png *.PNG".
        patterns << QStringLiteral("*.") + ext << QStringLiteral("*.") + ext.toUpper();
    }
    const QString filter = QStringLiteral("图片 (") + patterns.join(u' ') + u')';
    const QStringList chosen = QFileDialog::getOpenFileNames(QApplication::activeWindow(), title, QString(), filter);
    QStringList local;
    for (const QString& path : chosen) {
        if (!path.isEmpty()) local << QFileInfo(path).absoluteFilePath();
    }
    co_return local;
}

} // namespace tamora
