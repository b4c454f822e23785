/*
 * Measures pet names by the characters a reader sees, checks them against the length limit, and
 * builds names for copied photos.
 */
#include "data/models/pet_name_rules.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace tamora {

int graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

bool isValidPetName(const QString& text) {
    const int n = graphemeCount(text.trimmed());
    return n >= 1 && n <= 8;
}

QString uploadCopyName(const QString& sourcePath, qint64 micros, int index) {
    const QString name = QFileInfo(sourcePath).fileName();
    // Taking the last dot keeps inner dots out of the extension: "my.cat.PNG" gives ".png".
    const int dot = name.lastIndexOf(u'.');
    const QString ext = dot >= 0 ? name.mid(dot).toLower() : QStringLiteral(".jpg");
    return QStringLiteral("pet_") + QString::number(micros) + u'_' + QString::number(index) + ext;
}

} // namespace tamora
