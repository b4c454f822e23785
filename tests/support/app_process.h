#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace tamora::test {

// A run of a real app binary on the offscreen platform with a home, data, config and runtime
// folder of its own (never the user's), its debug lines collected.
class AppProcess final {
public:
    // `home` is shared by runs that must see each other (one user starting the app twice).
    AppProcess(const QString& binary, const QString& home);
    ~AppProcess();

    void start();
    // Waits until the output holds `text`; false after `timeoutMs`.
    bool waitForOutput(const QString& text, int timeoutMs = 60000);
    bool waitForExit(int timeoutMs = 60000);
    void killHard();
    QString output();
    QProcess& process() { return m_process; }

    static QProcessEnvironment environmentFor(const QString& home);

private:
    QString m_binary;
    QString m_home;
    QProcess m_process;
    QString m_output;
};

} // namespace tamora::test
