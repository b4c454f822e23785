/*
 * Serves scripted HTTP answers on a loopback port and records what clients sent. Bytes gather in a
 * buffer per socket until a request is complete; it is then recorded, matched by path to a queued
 * answer and answered after that answer's delay. Bodies are either sent whole or streamed as
 * filler at the client's reading pace. Everything runs on signals and timers, so the fixture's
 * thread needs a running event loop.
 */
#include "support/http_fixture.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace tamora::test {

QByteArray HttpFixture::Request::header(const QByteArray& name) const {
    // Stored names are already lower case from parsing, so only the wanted one is converted. The
    // first of several equal headers wins; use hasHeader() to tell an empty value from a missing
    // one.
    const QByteArray wanted = name.toLower();
    for (const Header& h : headers) {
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
    // The key is the request target as sent, query string included, so "/a" does not answer
    // "/a?x=1".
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
    // With A and B queued, the first request gets A, the second drops A and gets B, and later ones
    // keep getting B. The mark is what lets an answer queued afterwards take over from B.
    it->front().served = true;
    return it->front().response;
}

void HttpFixture::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Buffers are keyed by socket address, which a later socket may get again; a leftover
            // entry would put old bytes in front of its request.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void HttpFixture::onReadyRead(QTcpSocket* socket) {
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // A request may arrive in pieces, so parsing starts over from the whole buffer at each read
    // until it is complete.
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
    // The 4 is the blank line's "\r\n\r\n". With headerEnd at 60 and a length of 5, at least 69
    // bytes are needed; without a Content-Length the body is empty.
    if (buffer.size() < headerEnd + 4 + length) return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    m_requests.append(request);
    answer(socket, request);
}

void HttpFixture::answer(QTcpSocket* socket, const Request& request) {
    const Response response = responseFor(request.path);
    // The request is already recorded and the socket stays open, so the client is left waiting.
    if (response.neverAnswer) return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n";
    for (const Header& h : response.headers) out += h.first + ": " + h.second + "\r\n";
    if (response.stream) {
        const Response::Stream s = *response.stream;
        // A declared length of 0 or more overrides the real one. If both are negative and the body
        // is not chunked, no length is sent and only the close ends the body.
        const qint64 length = response.declaredLength >= 0 ? response.declaredLength : s.length;
        if (s.chunked) out += "Transfer-Encoding: chunked\r\n";
        else if (length >= 0) out += "Content-Length: " + QByteArray::number(length) + "\r\n";
        out += "Connection: close\r\n\r\n";
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(response.delayMs, this, [this, guard, out, s] {
            if (!guard) return;
            guard->write(out);
            stream(guard, s);
        });
        return;
    }
    // Declaring 100 for a 10-byte body makes the client see the connection close 90 bytes early.
    const qint64 length = response.declaredLength >= 0 ? response.declaredLength : response.body.size();
    out += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    out += response.body;
    // The client may hang up during the delay and the socket be deleted; the guard then turns
    // null.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(response.delayMs, this, [guard, out] {
        if (!guard) return;
        guard->write(out);
        guard->disconnectFromHost();
    });
}

void HttpFixture::stream(QTcpSocket* socket, const Response::Stream& s) {
    constexpr qint64 kPiece = 64 * 1024;
    // A small send buffer: what the client has not read waits here, not in the kernel.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, static_cast<int>(kPiece));
    // Shared, because the lambdas are copied into connections and must all count down the same
    // remainder. A negative length never reaches 0 and streams until the client leaves.
    auto left = std::make_shared<qint64>(s.length);
    QPointer<QTcpSocket> guard(socket);
    const bool chunked = s.chunked;
    // Writes up to `n` filler bytes; at the end of a finite body, the last chunk and the close.
    auto send = [this, guard, left, chunked](qint64 n) {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState || *left == 0) return;
        // A body of 100000 bytes goes out as 65536 and then 34464.
        if (*left > 0) n = std::min(n, *left);
        const QByteArray piece(n, 'x');
        guard->write(chunked ? QByteArray::number(n, 16) + "\r\n" + piece + "\r\n" : piece);
        // Counts filler only, without the chunk framing.
        m_streamedBytes += n;
        if (*left > 0) *left -= n;
        if (*left == 0) {
            if (chunked) guard->write("0\r\n\r\n");
            guard->disconnectFromHost();
        }
    };
    if (s.dripMs > 0) {
        // Owned by the socket, so the one-byte drip ends with it.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [send] { send(1); });
        timer->start(s.dripMs);
        return;
    }
    auto pump = [guard, left, send] {
        // Stops once 64 KiB wait unsent; bytesWritten resumes it as the client reads, so an
        // endless body does not fill memory.
        while (guard && guard->state() == QAbstractSocket::ConnectedState && *left != 0 && guard->bytesToWrite() < kPiece) {
            send(kPiece);
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}

} // namespace tamora::test
