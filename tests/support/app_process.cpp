/*
 * Runs one app binary as a child process with folders of its own and lets a test wait on what it
 * prints. The constructor fixes the environment and merges both output channels, start() launches,
 * and the waiting methods block until text or the exit arrives. Reads go through output(), which
 * drains the pipe into m_output, so a wait searches the whole run so far and also succeeds on text
 * printed before it began.
 */
#include "support/app_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

namespace tamora::test {

AppProcess::AppProcess(const QString& binary, const QString& home) : m_binary(binary), m_home(home) {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setProcessEnvironment(environmentFor(home));
}

AppProcess::~AppProcess() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) killHard();
    }
}

QProcessEnvironment AppProcess::environmentFor(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QDir dir(home);
    for (const char* sub : {"config", "data", "cache", "runtime"}) dir.mkpath(QString::fromLatin1(sub));
    // The runtime folder must be open to its owner alone (mode 0700), as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("TAMORA_ASSET_DIR"));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

void AppProcess::start() {
    m_process.start(m_binary, {});
}

QString AppProcess::output() {
    m_output += QString::fromUtf8(m_process.readAll());
    return m_output;
}

bool AppProcess::waitForOutput(const QString& text, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!output().contains(text)) {
        if (deadline.hasExpired()) return false;
        // A process that has just exited may leave unread text behind, so one last drain decides
        // the answer.
        if (m_process.state() == QProcess::NotRunning) return output().contains(text);
        m_process.waitForReadyRead(200);
    }
    return true;
}

bool AppProcess::waitForExit(int timeoutMs) {
    // False means the process did not finish in time or was not running to begin with.
    const bool done = m_process.waitForFinished(timeoutMs);
    output();
    return done;
}

void AppProcess::killHard() {
    m_process.kill();
    m_process.waitForFinished(10000);
    output();
}

} // namespace tamora::test
