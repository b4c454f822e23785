#include "core/network/reply_body.h"

#include "core/network/declared_length.h"

#include <QNetworkReply>

#include <algorithm>
#include <utility>

namespace tamora {

namespace {
constexpr qint64 kReadBufferBytes = 1LL << 20;
} // namespace

QString byteLimitText(qint64 maxBytes) {
    if (maxBytes >= (1LL << 20) && maxBytes % (1LL << 20) == 0) {
        return QStringLiteral("超过 %1 MB").arg(maxBytes >> 20);
    }
    if (maxBytes >= 1024 && maxBytes % 1024 == 0) return QStringLiteral("超过 %1 KB").arg(maxBytes >> 10);
    return QStringLiteral("超过 %1 字节").arg(maxBytes);
}

ReplyBodyReader::ReplyBodyReader(QNetworkReply& reply, qint64 maxBytes, Sink sink)
    : QObject(&reply), m_reply(reply), m_maxBytes(maxBytes), m_sink(std::move(sink)) {
    // What has arrived but is not read yet stays small too: past this the transfer waits.
    reply.setReadBufferSize(std::min(maxBytes + 1, kReadBufferBytes));
    connect(&reply, &QNetworkReply::metaDataChanged, this, &ReplyBodyReader::checkAnnouncedLength);
    connect(&reply, &QNetworkReply::readyRead, this, &ReplyBodyReader::read);
}

void ReplyBodyReader::checkAnnouncedLength() {
    const qint64 declared = declaredBodyLength(m_reply);
    if (declared > m_maxBytes) {
        m_exceeded = true;
        abort();
    }
}

void ReplyBodyReader::read() {
    while (!m_aborted && m_reply.bytesAvailable() > 0) {
        // Never more than one byte past the limit is taken from the reply (and never asked for:
        // read() sets aside as much as it is asked for).
        const QByteArray piece = m_reply.read(std::min(m_reply.bytesAvailable(), m_maxBytes - m_bytesRead + 1));
        if (piece.isEmpty()) return;
        if (m_bytesRead + piece.size() > m_maxBytes) {
            m_exceeded = true;
            abort();
            return;
        }
        m_bytesRead += piece.size();
        if (m_sink && !m_sink(piece)) {
            m_sinkFailed = true;
            abort();
            return;
        }
        Q_EMIT progressed();
    }
}

void ReplyBodyReader::drain() {
    read();
}

void ReplyBodyReader::abort() {
    if (m_aborted) return;
    m_aborted = true;
    m_reply.abort();
}

ReplyBodyBuffer::ReplyBodyBuffer(QNetworkReply& reply, qint64 maxBytes)
    : m_reader(new ReplyBodyReader(reply, maxBytes, [this](const QByteArray& piece) {
          m_bytes += piece;
          return true;
      })) {}

ReplyBodyBuffer::~ReplyBodyBuffer() {
    delete m_reader.data(); // its sink writes into this buffer
}

QByteArray ReplyBodyBuffer::take() {
    m_reader->drain();
    return std::exchange(m_bytes, {});
}

} // namespace tamora
