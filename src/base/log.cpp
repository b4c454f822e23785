/*
 * Formats log lines and hands them to Qt's message system, whose output writeLine puts on stderr
 * once installed.
 */
#include "base/log.h"

#include <QDebug>

#include <cstdio>

namespace tamora {

void debugLog(const QString& line) {
    qDebug().noquote() << line;
}

void logError(QStringView component, QStringView what, const QString& detail) {
    debugLog(u'[' + component.toString() + u"] " + what.toString() + u" error: " + detail);
}

namespace {
void writeLine(QtMsgType, const QMessageLogContext&, const QString& message) {
    const QByteArray bytes = message.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fputc('\n', stderr);
    // Flushed per line, so the text is out even if the process aborts right afterwards.
    std::fflush(stderr);
}
} // namespace

void installLogHandler() {
    qInstallMessageHandler(writeLine);
}

} // namespace tamora
