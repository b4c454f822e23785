#include "platform/qt/xdg_autostart.h"

#include "base/atomic_file.h"
#include "base/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace tamora {

namespace {
// Exec= takes a quoted argument when the path has spaces or characters the desktop-entry format
// reserves; inside quotes ", `, $ and \ are escaped with a backslash (and the backslash itself
// is escaped once more by the string rules of the file).
QString quotedExec(const QString& path) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
    bool needsQuotes = false;
    for (const QChar c : path) {
        if (reserved.contains(c)) needsQuotes = true;
    }
    if (!needsQuotes) return path;
    QString out;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$') {
            out += u'\\';
            out += c;
        } else if (c == u'\\') {
            out += QStringLiteral("\\\\\\\\");
        } else if (c == u'%') {
            out += QStringLiteral("%%");
        } else {
            out += c;
        }
    }
    return u'"' + out + u'"';
}
} // namespace

XdgAutostart::XdgAutostart(QString executable) : m_executable(std::move(executable)) {
    if (m_executable.isEmpty()) m_executable = QCoreApplication::applicationFilePath();
}

QString XdgAutostart::entryPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/tamora.desktop"));
}

QByteArray XdgAutostart::entryText(const QString& executable) {
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Tamora赛博陪伴\n"
                                  "Exec=%1\n"
                                  "Icon=tamora\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                       .arg(quotedExec(executable));
    return text.toUtf8();
}

bool XdgAutostart::isEnabled() const {
    // An entry the session skips (Hidden=true, or turned off in GNOME's own key) does not count.
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = file.read(64 * 1024);
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return text.contains("[Desktop Entry]");
}

void XdgAutostart::setEnabled(bool enabled) {
    const QString path = entryPath();
    if (!enabled) {
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            throw StateError(QStringLiteral("cannot remove %1").arg(path));
        }
        return;
    }
    // Written whole or not at all: a session never finds half an entry.
    QString error;
    if (!writeFileAtomically(path, entryText(m_executable), FileAccess::shared, &error)) throw StateError(error);
}

} // namespace tamora
