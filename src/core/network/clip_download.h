#pragma once

#include "core/network/reply_body.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace tamora {

// A path piece made safe for a file name: every character outside A-Z, a-z, 0-9, ".", "_", "-"
// becomes "_"; an empty piece, or one made only of dots ("." or ".."), becomes "unknown" so that
// it can never name the folder itself or its parent.
QString safePathPiece(const QString& text);

// The last part of a name split at "\\" or "/"; `fallback` when there is none.
QString lastNamePart(const QString& name, const QString& fallback);

// True for addresses the app may send to or fetch from: HTTPS, or plain HTTP to a loopback host
// (the same rule as the cloud address).
bool isAllowedRemoteAddress(const QString& url);

// How one streamed GET ended.
struct StreamedDownload {
    enum class Outcome { ok, refusedAddress, timedOut, transportFailed, badStatus };
    Outcome outcome = Outcome::ok;
    int httpStatus = 0;
    QString errorText; // the transport's error text, or why the body was refused
    qint64 bytesWritten = 0;
};

// What one streamed GET may take.
struct DownloadLimits {
    // The wait for the response headers.
    std::chrono::milliseconds headerTimeout = std::chrono::seconds(300);
    // The longest silence once the headers are in: a body that stops coming, or comes a byte at
    // a time, fails as timed out instead of keeping the caller waiting.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
    // The most the body may hold.
    qint64 maxBytes = kMaxClipBytes;
};

// GETs `url` and streams a 2xx body into `partPath` (truncated first) without holding it in
// memory. A body whose length is not the one the server declared ends as `transportFailed`,
// however the transport reported it; so does one longer than `limits.maxBytes` or than
// `expectedSize` (the size the caller was told), which is given up as soon as it is (or is
// announced) longer, and an `expectedSize` over the limit is not fetched at all. Whatever the
// outcome, the caller decides whether to keep or delete the part file; on any outcome but `ok`
// it is deleted.
QCoro::Task<StreamedDownload> streamToFile(QNetworkAccessManager& network, QString url, QString partPath,
                                           DownloadLimits limits, std::optional<qint64> expectedSize = std::nullopt);

// Replaces `finalPath` by the finished part file. Returns false (and deletes the part file) when
// the rename fails.
bool commitPartFile(const QString& partPath, const QString& finalPath);

} // namespace tamora
