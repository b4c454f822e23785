/*
 * Replaces files by writing a complete copy first and renaming it over the target. Both platform
 * branches take the same path: make the folder, create a randomly named temporary file, write it
 * in a loop, sync it, compare its size with the input, then rename. Once the temporary file
 * exists, a failure deletes it and hands the reason back through the error pointer. replaceFile
 * offers the last move alone, for a file the caller has already written.
 */
#include "base/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include "base/windows_api.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tamora {

#ifdef _WIN32
// Windows: the same steps through its own calls. A file in the user's profile (%APPDATA%) is the
// user's alone through the profile's permissions, so owner-only needs nothing more there.
namespace {
std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// Call this before any cleanup: closing or deleting a file can overwrite the code GetLastError()
// returns.
QString windowsError(const QString& what) {
    return what + QStringLiteral(": ") + QString::fromStdString(std::system_category().message(int(GetLastError())));
}
} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, FileAccess, QString* error) {
    auto failed = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) return failed(QStringLiteral("cannot create ") + info.absolutePath());
    // Beside the target, so the final move stays within one folder and never has to copy data.
    const QString temp = info.absoluteFilePath() + QStringLiteral(".tmp-") +
                         QString::number(QRandomGenerator::global()->generate64(), 16);
    // CREATE_NEW fails if the name is taken, and share mode 0 keeps others from opening the file
    // while it is being written.
    HANDLE file = CreateFileW(native(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed(windowsError(QStringLiteral("cannot create ") + temp));
    // The message is built before this body runs, so it still holds the error of the failed call.
    // The handle has to be closed first, because an unshared open file cannot be deleted.
    auto abandon = [&](const QString& why) {
        CloseHandle(file);
        DeleteFileW(native(temp).c_str());
        return failed(why);
    };
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        // WriteFile counts in 32 bits, so large data goes out in pieces of at most 1 GiB: 2.5 GiB
        // takes pieces of 1, 1 and 0.5. Empty input skips the loop and gives an empty file.
        const DWORD chunk = static_cast<DWORD>(std::min<qint64>(left, 1 << 30));
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
            return abandon(windowsError(QStringLiteral("cannot write ") + path));
        }
        data += written;
        left -= written;
    }
    if (!FlushFileBuffers(file)) return abandon(windowsError(QStringLiteral("cannot sync ") + path));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return abandon(windowsError(QStringLiteral("cannot check ") + path));
    if (size.QuadPart != bytes.size()) {
        return abandon(QStringLiteral("cannot write %1: %2 of %3 bytes reached the disk")
                           .arg(path).arg(qint64(size.QuadPart)).arg(bytes.size()));
    }
    // The open handle would block the move. From here on abandon must not be used, as it would
    // close the handle a second time.
    CloseHandle(file);
    if (!MoveFileExW(native(temp).c_str(), native(info.absoluteFilePath()).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const QString why = windowsError(QStringLiteral("cannot replace ") + path);
        DeleteFileW(native(temp).c_str());
        return failed(why);
    }
    return true;
}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails, and the source is then deleted.
bool replaceFile(const QString& from, const QString& to) {
    if (!MoveFileExW(native(from).c_str(), native(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        QFile::remove(from);
        return false;
    }
    return true;
}
#else

namespace {
QString systemError(const QString& what, int code) {
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
}

// write() may take fewer bytes than offered: if it takes 4096 of 10000, the loop goes on with the
// remaining 5904. An interrupted call has written nothing and is simply repeated. On false, errno
// holds the reason.
bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            // A return of 0 sets no errno, so one is supplied for the caller's message.
            errno = ENOSPC;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}
} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access, QString* error) {
    auto failed = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) return failed(QStringLiteral("cannot create ") + info.absolutePath());

    mode_t mode = 0644;
    struct stat old {};
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    if (access == FileAccess::ownerOnly) {
        mode = 0600;
    } else if (::stat(target.constData(), &old) == 0) {
        // Keeps the permission bits and drops the file type: 0100640 becomes 0640.
        mode = old.st_mode & 07777;
    }
    // Created private and widened at the end only when asked: a secret is never readable by
    // others, not even while it is being written.
    const QByteArray temp = target + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    // O_EXCL refuses a name that already exists, and O_CLOEXEC keeps the descriptor out of
    // programs started meanwhile.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int code = errno;
        return failed(systemError(QStringLiteral("cannot create ") + QFile::decodeName(temp), code));
    }
    auto abandon = [&](const QString& why) {
        ::close(fd);
        ::unlink(temp.constData());
        return failed(why);
    };
    // Reads errno before anything else can touch it.
    auto abandonWithErrno = [&](const char* what) {
        const int code = errno;
        return abandon(systemError(QString::fromLatin1(what) + path, code));
    };
    if (!writeAll(fd, bytes)) return abandonWithErrno("cannot write ");
    if (::fsync(fd) != 0) return abandonWithErrno("cannot sync ");
    struct stat written {};
    if (::fstat(fd, &written) != 0) return abandonWithErrno("cannot check ");
    if (written.st_size != bytes.size()) {
        return abandon(QStringLiteral("cannot write %1: %2 of %3 bytes reached the disk")
                           .arg(path).arg(qint64(written.st_size)).arg(bytes.size()));
    }
    // Unlike the mode given to open(), fchmod ignores the umask. Doing it before the rename means
    // the target appears with its final permissions.
    if (mode != 0600 && ::fchmod(fd, mode) != 0) return abandonWithErrno("cannot set the permissions of ");
    // close() can still report a failed write. The descriptor is not closed again afterwards, so
    // this path only unlinks.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return failed(systemError(QStringLiteral("cannot close ") + path, code));
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return failed(systemError(QStringLiteral("cannot replace ") + path, code));
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so a failure to open or sync the folder does not turn the
    // result into false.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool replaceFile(const QString& from, const QString& to) {
    // rename() cannot cross file systems; such a move fails and also removes the source.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(from);
        return false;
    }
    return true;
}
#endif

} // namespace tamora
