#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace tamora::test {

// A scriptable HTTP/1.1 server on 127.0.0.1 that runs on the test's event loop. Each test says
// what a path answers (status, headers, raw body bytes, delay, or no answer at all) and reads
// back the requests that arrived.
class HttpFixture final : public QObject {
    Q_OBJECT
public:
    using Header = std::pair<QByteArray, QByteArray>;

    struct Response {
        int status = 200;
        QByteArray body = "{\"code\":0}";
        QList<Header> headers = {{"Content-Type", "application/json"}};
        int delayMs = 0;
        bool neverAnswer = false;
        // The Content-Length sent, when not the body's own (a body cut short: the connection
        // closes after the body).
        qint64 declaredLength = -1;
        // A generated body instead of `body`, written only as fast as the client takes it (the
        // fixture never holds it whole).
        struct Stream {
            // Filler bytes in all; negative: endless.
            qint64 length = 0;
            // Sent as HTTP chunks (no Content-Length); else with Content-Length `length` (or
            // `declaredLength`), and an endless one with no length, ended by closing.
            bool chunked = false;
            // One byte every `dripMs` milliseconds instead of as fast as possible.
            int dripMs = 0;
        };
        std::optional<Stream> stream;
    };

    struct Request {
        QByteArray method;
        QByteArray path;
        QList<Header> headers; // in the order sent, names lower-cased
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    explicit HttpFixture(QObject* parent = nullptr);
    ~HttpFixture() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>/http/router" — the router's base address.
    QString baseUrl() const;

    // What every path without its own answer returns.
    void setDefault(Response response) { m_default = std::move(response); }
    // Answers for one path ("/http/router/user/pub/login"), used in order; the last one repeats.
    void respond(const QByteArray& path, Response response);
    // JSON answer with status 200.
    static Response json(const QByteArray& body, int status = 200);

    const QList<Request>& requests() const { return m_requests; }
    // Body bytes of streamed answers handed to the sockets so far: what clients were made to
    // take before they stopped reading.
    qint64 streamedBytes() const { return m_streamedBytes; }
    QList<QByteArray> paths() const;
    void clearRequests() { m_requests.clear(); }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);
    void stream(QTcpSocket* socket, const Response::Stream& stream);
    Response responseFor(const QByteArray& path);

    QTcpServer* m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    struct Scripted {
        Response response;
        bool served = false;
    };
    QHash<QByteArray, std::deque<Scripted>> m_scripted;
    Response m_default;
    QList<Request> m_requests;
    qint64 m_streamedBytes = 0;
};

} // namespace tamora::test
