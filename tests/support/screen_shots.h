#pragma once

#include <QDir>
#include <QImage>
#include <QString>

namespace tamora::test {

// Keeps `picture` as <name>.png in the folder named by TAMORA_TEST_SHOTS, when it is set (to look
// at what a pixel test compared); does nothing otherwise.
inline void keepShot(const QImage& picture, const QString& name) {
    const QString folder = qEnvironmentVariable("TAMORA_TEST_SHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    picture.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace tamora::test
