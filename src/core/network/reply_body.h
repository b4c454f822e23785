#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QNetworkReply;

namespace tamora {

// The most a clip (video or animated picture of one action) may hold on disk.
inline constexpr qint64 kMaxClipBytes = 128LL << 20;

// "超过 4 MB": a byte limit as the user reads it.
QString byteLimitText(qint64 maxBytes);

// Reads a reply's body as it arrives and hands each piece to a sink, never more than `maxBytes`
// in all: a reply whose Content-Length is larger is aborted when its headers come, one that
// proves larger as it arrives (chunked, or no length at all) as soon as it does. So a server
// cannot make the app hold or store more than the limit, however long its body. A sink that
// returns false aborts the reply too. The reader lives as long as the reply (a child of it).
class ReplyBodyReader final : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<bool(const QByteArray& piece)>;

    ReplyBodyReader(QNetworkReply& reply, qint64 maxBytes, Sink sink);

    // Reads what is still buffered; call once the reply has finished (readyRead does not always
    // come for the last bytes).
    void drain();
    // The body was, or was announced, longer than the limit; the reply was aborted.
    bool exceeded() const { return m_exceeded; }
    // The sink refused a piece; the reply was aborted.
    bool sinkFailed() const { return m_sinkFailed; }
    qint64 bytesRead() const { return m_bytesRead; }
    qint64 maxBytes() const { return m_maxBytes; }

Q_SIGNALS:
    // Bytes were read (for inactivity limits).
    void progressed();

private:
    void checkAnnouncedLength();
    void read();
    void abort();

    QNetworkReply& m_reply;
    qint64 m_maxBytes;
    Sink m_sink;
    qint64 m_bytesRead = 0;
    bool m_exceeded = false;
    bool m_sinkFailed = false;
    bool m_aborted = false;
};

// A reader that keeps the body in memory.
class ReplyBodyBuffer final {
public:
    ReplyBodyBuffer(QNetworkReply& reply, qint64 maxBytes);
    ~ReplyBodyBuffer();
    ReplyBodyBuffer(const ReplyBodyBuffer&) = delete;
    ReplyBodyBuffer& operator=(const ReplyBodyBuffer&) = delete;

    // The whole body, once the reply has finished (drains what is left first).
    QByteArray take();
    bool exceeded() const { return m_reader && m_reader->exceeded(); }
    ReplyBodyReader& reader() { return *m_reader; }

private:
    QByteArray m_bytes;
    QPointer<ReplyBodyReader> m_reader; // a child of the reply
};

} // namespace tamora
