#pragma once

#include <QByteArray>
#include <QString>

namespace tamora {

// Who may read a file written by writeFileAtomically.
enum class FileAccess {
    // The user alone (0600), from the moment the file exists: for secrets.
    ownerOnly,
    // What the replaced file allowed, or 0644 for a new one.
    shared,
};

// Replaces `path` with `bytes` whole or not at all. The bytes go to a new file beside it, which
// is flushed, synced and checked to hold every byte before it takes the old file's place, so a
// full disk or a crash leaves the old file as it was (Qt's QSaveFile reports success after a
// write that failed in its buffer, and leaves a shorter file). Creates missing folders. False
// with `error` (when given) set to why, the old file untouched.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access, QString* error = nullptr);

// Moves `from` onto `to` in one step, replacing what `to` was: there is never a moment with no
// file at `to`. False (and `from` removed) when the move fails.
bool replaceFile(const QString& from, const QString& to);

} // namespace tamora
