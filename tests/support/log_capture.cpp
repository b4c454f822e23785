/*
 * Qt takes a plain function as message handler, so the lines live in one file-wide list shared by
 * all captures. Starting a capture empties it, and ending one puts the previous handler back.
 */
#include "support/log_capture.h"

namespace tamora::test {

namespace {
QStringList g_lines;
void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_lines.append(message);
}
} // namespace

LogCapture::LogCapture() : m_previous(qInstallMessageHandler(collect)) {
    g_lines.clear();
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(m_previous);
}

const QStringList& LogCapture::lines() const {
    return g_lines;
}

QStringList LogCapture::linesStartingWith(const QString& prefix) const {
    QStringList out;
    for (const QString& line : g_lines) {
        if (line.startsWith(prefix)) out.append(line);
    }
    return out;
}

void LogCapture::clear() {
    g_lines.clear();
}

} // namespace tamora::test
