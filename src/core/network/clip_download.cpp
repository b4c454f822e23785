/*
 * Fetches a remote clip into a part file under size and time limits, and puts a finished part file
 * in the place of the final one. streamToFile() checks the address and the announced size before
 * it touches disk or network, lets a reader pass each piece to the file, and sorts the end of the
 * transfer into one outcome. The name helpers turn arbitrary text into single path pieces.
 */
#include "core/network/clip_download.h"

#include "base/atomic_file.h"
#include "core/config/deployment_settings.h"
#include "core/network/declared_length.h"
#include "core/network/reply_body.h"
#include "core/network/reply_wait.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace tamora {

// Replaces each UTF-16 unit outside the ASCII set, so "a/b c" gives "a_b_c", while "", "." and
// ".." give "unknown". Different inputs can meet in one result: "a b" and "a/b" both become "a_b".
QString safePathPiece(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool onlyDots = true;
    for (const QChar c : text) {
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                        c == u'.' || c == u'_' || c == u'-';
        out.append(ok ? c : QChar(u'_'));
        onlyDots = onlyDots && c == u'.';
    }
    if (out.isEmpty() || onlyDots) {
        return QStringLiteral("unknown");
    }
    return out;
}

// Backslashes count as separators too: "x\y/c.webm" gives "c.webm". A name ending in a separator,
// such as "x/", has an empty last part and gives the fallback.
QString lastNamePart(const QString& name, const QString& fallback) {
    QString n = name;
    n.replace(u'\\', u'/');
    const QString last = n.section(u'/', -1);
    return last.isEmpty() ? fallback : last;
}

namespace {
QString tooLargeText(qint64 maxBytes) {
    return QStringLiteral("文件过大（") + byteLimitText(maxBytes) + QStringLiteral("），已停止下载");
}
} // namespace

bool isAllowedRemoteAddress(const QString& url) {
    return DeploymentSettings::isAcceptableBaseUrl(url);
}

QCoro::Task<StreamedDownload> streamToFile(QNetworkAccessManager& network, QString url, QString partPath,
                                           DownloadLimits limits, std::optional<qint64> expectedSize) {
    StreamedDownload result;
    if (!isAllowedRemoteAddress(url)) {
        result.outcome = StreamedDownload::Outcome::refusedAddress;
        co_return result;
    }
    if (expectedSize && *expectedSize > limits.maxBytes) {
        result.outcome = StreamedDownload::Outcome::transportFailed;
        result.errorText = tooLargeText(limits.maxBytes);
        co_return result;
    }
    auto file = std::make_shared<QFile>(partPath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        result.outcome = StreamedDownload::Outcome::transportFailed;
        result.errorText = file->errorString();
        co_return result;
    }
    // The announced size tightens the limit: 1000 expected under a limit of 5000 gives 1000. The
    // error text below compares the two to tell which limit was passed.
    const qint64 maxBytes = expectedSize ? std::min(*expectedSize, limits.maxBytes) : limits.maxBytes;
    // Until the headers: the header limit; then the inactivity limit, restarted by every piece.
    QTimer waitTimer; // outlives the reply, whose handlers use it
    waitTimer.setSingleShot(true);
    QNetworkRequest request{QUrl(url)};
    // The address check covers only the first URL, so redirects are not followed; a 302 ends as
    // badStatus.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    auto timedOut = std::make_shared<bool>(false);
    QPointer<QNetworkReply> guard(reply.get());
    // The flag is set before abort(), because abort() emits finished(), which may resume the
    // waiting coroutine. Without the flag a timeout would look like any other cancelled transfer.
    QObject::connect(&waitTimer, &QTimer::timeout, reply.get(), [guard, timedOut] {
        if (guard) {
            *timedOut = true;
            guard->abort();
        }
    });
    const auto idle = limits.idleTimeout;
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&waitTimer, idle] {
        waitTimer.start(idle);
    });
    // Pieces go straight to disk; the reply never buffers more than what arrived since the last read.
    auto* body = new ReplyBodyReader(*reply, maxBytes, [guard, file](const QByteArray& piece) {
        const int status = guard ? guard->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
        if (status < 200 || status > 299) return true; // an error page is read, not kept
        // A short write, as on a full disk, returns false and shows up below as sinkFailed().
        return file->write(piece) == piece.size();
    });
    QObject::connect(body, &ReplyBodyReader::progressed, reply.get(), [&waitTimer, idle] { waitTimer.start(idle); });
    waitTimer.start(limits.headerTimeout);
    // A reply that has already finished will not emit finished() again. The 24 hours are only an
    // outer bound; waitTimer ends a stalled transfer long before, by aborting it.
    if (!reply->isFinished()) {
        co_await waitForFinished(*reply, std::chrono::hours(24));
    }
    waitTimer.stop();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Before flush and close, since the pieces read here still go through the sink into the file.
    body->drain();
    const bool success = status >= 200 && status <= 299;
    // QFile buffers its writes, so a disk error may appear only now.
    const bool flushed = file->flush();
    file->close();
    result.httpStatus = status;
    result.bytesWritten = success ? body->bytesRead() : 0;
    // The order matters: a timeout also leaves a network error on the reply, so the causes found
    // here are asked before the reply's own error.
    if (*timedOut) {
        result.outcome = StreamedDownload::Outcome::timedOut;
    } else if (body->exceeded()) {
        result.outcome = StreamedDownload::Outcome::transportFailed;
        result.errorText = maxBytes < limits.maxBytes
                               ? QStringLiteral("内容超过声明的 %1 字节，已停止下载").arg(maxBytes)
                               : tooLargeText(limits.maxBytes);
    } else if (body->sinkFailed() || !flushed) {
        result.outcome = StreamedDownload::Outcome::transportFailed;
        result.errorText = file->errorString();
    } else if (reply->error() != QNetworkReply::NoError && !success && status != 0) {
        result.outcome = StreamedDownload::Outcome::badStatus;
    } else if (reply->error() != QNetworkReply::NoError) {
        result.outcome = StreamedDownload::Outcome::transportFailed;
        result.errorText = reply->errorString();
    } else if (!success) {
        result.outcome = StreamedDownload::Outcome::badStatus;
    } else if (const qint64 declared = declaredBodyLength(*reply); declared >= 0 && declared != result.bytesWritten) {
        // A connection closed half-way that Qt reported as a finished reply.
        result.outcome = StreamedDownload::Outcome::transportFailed;
        result.errorText = QStringLiteral("连接提前关闭（收到 %1 / %2 字节）").arg(result.bytesWritten).arg(declared);
    }
    if (result.outcome != StreamedDownload::Outcome::ok) {
        QFile::remove(partPath);
    }
    co_return result;
}

// Call it only after streamToFile() ended with ok: the part file is closed by then, whereas a
// failed transfer has removed it.
bool commitPartFile(const QString& partPath, const QString& finalPath) {
    // The old clip stays whole until the new one takes its place.
    return replaceFile(partPath, finalPath);
}

} // namespace tamora
