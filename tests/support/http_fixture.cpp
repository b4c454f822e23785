/*
 * Bytes from each connection gather in a buffer of their own until the headers and the declared
 * body have arrived. The request is then recorded and answered from the script for its path, or
 * with the default answer. Everything runs in socket and timer callbacks, so nothing is served
 * unless the event loop turns.
 */
#include "support/http_fixture.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tamora::test {

QByteArray HttpFixture::Request::header(const QByteArray& name) const {
    const QByteArray wanted = name.toLower();
    for (const Header& h : headers) {
        // Stored names were lower-cased on arrival, so only the wanted one needs it here. The
        // first match wins when a header is repeated; hasHeader() tells an empty value from a
        // missing header.
        if (h.first == wanted) return h.second;
    }
    return {};
}

bool HttpFixture::Request::hasHeader(const QByteArray& name) const {
    const QByteArray wanted = name.toLower();
    for (const Header& h : headers) {
        if (h.first == wanted) return true;
    }
    return false;
}

HttpFixture::HttpFixture(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)) {
    // Port 0 lets the system pick a free port, which port() reads back.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &HttpFixture::onNewConnection);
}

HttpFixture::~HttpFixture() = default;

quint16 HttpFixture::port() const {
    return m_server->serverPort();
}

QString HttpFixture::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/http/router").arg(port());
}

void HttpFixture::respond(const QByteArray& path, Response response) {
    m_scripted[path].push_back(Scripted{std::move(response), false});
}

HttpFixture::Response HttpFixture::json(const QByteArray& body, int status) {
    Response r;
    r.status = status;
    r.body = body;
    return r;
}

QList<QByteArray> HttpFixture::paths() const {
    QList<QByteArray> out;
    for (const Request& r : m_requests) out.append(r.path);
    return out;
}

HttpFixture::Response HttpFixture::responseFor(const QByteArray& path) {
    auto it = m_scripted.find(path);
    if (it == m_scripted.end() || it->empty()) {
        return m_default;
    }
    // A served answer gives way to the next one queued; the last one keeps answering.
    if (it->size() > 1 && it->front().served) it->pop_front();
    // With A and B queued, the first request marks A served, the second drops A and gets B, and
    // later ones keep getting B. If C is queued after that, the next request moves on to C.
    it->front().served = true;
    return it->front().response;
}

void HttpFixture::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Buffers are keyed by pointer, so a later socket at the same address must not inherit
            // leftover bytes.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void HttpFixture::onReadyRead(QTcpSocket* socket) {
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // Headers may arrive in pieces; the bytes stay buffered and parsing starts over at the next
    // readyRead.
    if (headerEnd < 0) return;
    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name == "content-length") length = value.toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n". With headerEnd at 100 and a 20-byte body, nothing is
    // recorded until 124 bytes are in. Without a Content-Length the body counts as empty.
    if (buffer.size() < headerEnd + 4 + length) return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    m_requests.append(request);
    answer(socket, request);
}

void HttpFixture::answer(QTcpSocket* socket, const Request& request) {
    const Response response = responseFor(request.path);
    // The socket stays open and silent, so the client runs into its own timeout; the request has
    // been recorded already.
    if (response.neverAnswer) return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n";
    for (const Header& h : response.headers) out += h.first + ": " + h.second + "\r\n";
    // Declaring 10 for a 5-byte body makes the client see the connection close halfway.
    const qint64 length = response.declaredLength >= 0 ? response.declaredLength : response.body.size();
    out += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    out += response.body;
    // The client may hang up during the delay, which deletes the socket; the guard then turns
    // null.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(response.delayMs, this, [guard, out] {
        if (!guard) return;
        guard->write(out);
        // Closes only after the pending bytes have been written.
        guard->disconnectFromHost();
    });
}

} // namespace tamora::test
