/*
 * Works on the preference file directly, past the store; a file that cannot be opened reads as
 * empty.
 */
#include "support/temp_prefs.h"

#include <QFile>

namespace tamora::test {

void TempPrefs::writeFile(const QByteArray& text) {
    QFile f(filePath());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(text);
    }
}

QByteArray TempPrefs::readFile() const {
    QFile f(filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace tamora::test
