#include "core/network/clip_download.h"

#include "core/config/deployment_settings.h"
#include "core/network/declared_length.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace tamora {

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

QString lastNamePart(const QString& name, const QString& fallback) {
    QString n = name;
    n.replace(u'\\', u'/');
    const QString last = n.section(u'/', -1);
    return last.isEmpty() ? fallback : last;
}

bool isAllowedRemoteAddress(const QString& url) {
    return DeploymentSettings::isAcceptableBaseUrl(url);
}

QCoro::Task<StreamedDownload> streamToFile(QNetworkAccessManager& network, QString url, QString partPath,
                                           std::chrono::milliseconds headerTimeout) {
    StreamedDownload result;
    if (!isAllowedRemoteAddress(url)) {
        result.outcome = StreamedDownload::Outcome::refusedAddress;
        co_return result;
    }
    auto file = std::make_shared<QFile>(partPath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        result.outcome = StreamedDownload::Outcome::transportFailed;
        result.errorText = file->errorString();
        co_return result;
    }
    QTimer headerTimer; // outlives the reply, whose handlers use it
    headerTimer.setSingleShot(true);
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    // Chunks go straight to disk; the reply never buffers more than what arrived since the last read.
    auto state = std::make_shared<StreamedDownload>();
    auto headersSeen = std::make_shared<bool>(false);
    auto timedOut = std::make_shared<bool>(false);
    auto writeFailed = std::make_shared<bool>(false);
    QPointer<QNetworkReply> guard(reply.get());
    QObject::connect(&headerTimer, &QTimer::timeout, reply.get(), [guard, timedOut] {
        if (guard) {
            *timedOut = true;
            guard->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [headersSeen, &headerTimer] {
        *headersSeen = true;
        headerTimer.stop();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [guard, file, state, writeFailed] {
        if (!guard) return;
        const int status = guard->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray chunk = guard->readAll();
        if (status < 200 || status > 299 || *writeFailed) return;
        if (file->write(chunk) != chunk.size()) {
            *writeFailed = true;
            guard->abort();
            return;
        }
        state->bytesWritten += chunk.size();
    });
    headerTimer.start(headerTimeout);
    if (!reply->isFinished()) {
        co_await qCoro(reply.get()).waitForFinished(std::chrono::hours(24));
    }
    headerTimer.stop();
    // Drain what is left (readyRead may not fire for the last bytes).
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 200 && status <= 299 && !*writeFailed) {
        const QByteArray rest = reply->readAll();
        if (!rest.isEmpty()) {
            if (file->write(rest) != rest.size()) *writeFailed = true;
            state->bytesWritten += rest.size();
        }
    }
    const bool flushed = file->flush();
    file->close();
    result.httpStatus = status;
    result.bytesWritten = state->bytesWritten;
    if (*timedOut) {
        result.outcome = StreamedDownload::Outcome::timedOut;
    } else if (*writeFailed || !flushed) {
        result.outcome = StreamedDownload::Outcome::transportFailed;
        result.errorText = file->errorString();
    } else if (reply->error() != QNetworkReply::NoError && (status < 200 || status > 299) && status != 0) {
        result.outcome = StreamedDownload::Outcome::badStatus;
    } else if (reply->error() != QNetworkReply::NoError) {
        result.outcome = StreamedDownload::Outcome::transportFailed;
        result.errorText = reply->errorString();
    } else if (status < 200 || status > 299) {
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

bool commitPartFile(const QString& partPath, const QString& finalPath) {
    if (QFile::exists(finalPath)) {
        QFile::remove(finalPath);
    }
    if (!QFile::rename(partPath, finalPath)) {
        QFile::remove(partPath);
        return false;
    }
    return true;
}

} // namespace tamora
