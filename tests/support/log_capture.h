#pragma once

#include <QStringList>
#include <QtGlobal>

namespace tamora::test {

// Collects the debug lines written while it lives (and keeps them off the console).
class LogCapture final {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const;
    // Lines that start with `prefix`.
    QStringList linesStartingWith(const QString& prefix) const;
    void clear();

private:
    QtMessageHandler m_previous;
};

} // namespace tamora::test
