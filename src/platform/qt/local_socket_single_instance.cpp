#include "platform/qt/local_socket_single_instance.h"

#include "base/log.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

namespace tamora {

namespace {
constexpr int kConnectMs = 1000;
const QByteArray kActivate = QByteArrayLiteral("activate\n");
} // namespace

LocalSocketSingleInstance::LocalSocketSingleInstance(QString socketPath, QObject* parent)
    : SingleInstance(parent), m_path(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath)) {}

LocalSocketSingleInstance::~LocalSocketSingleInstance() = default;

QString LocalSocketSingleInstance::defaultSocketPath() {
    // The runtime folder belongs to the user alone (Qt makes a private one when the session has
    // none), so no other user can take the name or answer in our place.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("tamora.socket"));
}

bool LocalSocketSingleInstance::claim() {
    if (m_server) return true;
    if (askRunningCopy()) return false;
    if (listen()) return true;
    // Nobody answered but the name is taken: a socket file left by a copy that crashed.
    QLocalServer::removeServer(m_path);
    if (listen()) return true;
    // Run without the guard rather than not at all; one line says why.
    logError(u"SingleInstance", u"listen", m_server ? m_server->errorString() : QStringLiteral("unknown"));
    return true;
}

bool LocalSocketSingleInstance::askRunningCopy() {
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(kConnectMs)) return false;
    socket.write(kActivate);
    const bool sent = socket.waitForBytesWritten(kConnectMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectMs);
    return sent;
}

bool LocalSocketSingleInstance::listen() {
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &LocalSocketSingleInstance::onNewConnection);
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    return m_server->listen(m_path);
}

void LocalSocketSingleInstance::onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (!guard) return;
            // One short line is all a later start sends; anything longer is not ours.
            if (guard->bytesAvailable() > 64) {
                guard->abort();
                return;
            }
            if (!guard->canReadLine()) return;
            const QByteArray line = guard->readLine();
            guard->disconnectFromServer();
            if (line == kActivate) Q_EMIT activationRequested();
        });
    }
}

} // namespace tamora
