#pragma once

#include "platform/single_instance.h"

#include <QString>

class QLocalServer;

namespace tamora {

// One running copy per user through a local socket in the user's runtime folder (private to the
// user). The first copy listens; a later one connects, asks it to come forward and learns that
// it must exit. A socket left behind by a copy that crashed answers nobody and is taken over.
class LocalSocketSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    // `socketPath` empty: "tamora.socket" in the runtime folder.
    explicit LocalSocketSingleInstance(QString socketPath = {}, QObject* parent = nullptr);
    ~LocalSocketSingleInstance() override;

    static QString defaultSocketPath();
    QString socketPath() const { return m_path; }

    bool claim() override;

private:
    bool askRunningCopy();
    bool listen();
    void onNewConnection();

    QString m_path;
    QLocalServer* m_server = nullptr;
};

} // namespace tamora
