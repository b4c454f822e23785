/*
 * Turns start at log-in on and off through two per-user registry values of the same name, one
 * holding the command line and one the user's switch. isEnabled() needs a non-empty command and no
 * "off" mark in the second value. setEnabled(true) writes the quoted command and then drops the
 * mark, while setEnabled(false) removes both. Failed writes and removals are thrown as StateError,
 * but failed reads only decide the answer.
 */
#include "platform/win/run_key_autostart.h"

#include "base/errors.h"

#include <QCoreApplication>
#include <QDir>

#include "base/windows_api.h"

#include <string>
#include <vector>

namespace tamora {

namespace {
const wchar_t* const kValueName = L"Tamora";

std::wstring wide(const QString& text) {
    return text.toStdWString();
}

QString systemMessage(LSTATUS status) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, static_cast<qsizetype>(length)).trimmed()
                          : QStringLiteral("error %1").arg(status);
    if (buffer) LocalFree(buffer);
    return text;
}

void removeValue(const QString& key) {
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, wide(key).c_str(), kValueName);
    // A missing value or key already is the wanted result, so removing twice succeeds.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND) {
        throw StateError(QStringLiteral("cannot remove HKCU\\%1\\Tamora: %2").arg(key, systemMessage(status)));
    }
}
} // namespace

RunKeyAutostart::RunKeyAutostart(QString executable, QString runKey, QString approvedKey)
    : m_executable(std::move(executable)), m_runKey(std::move(runKey)), m_approvedKey(std::move(approvedKey)) {
    if (m_executable.isEmpty()) m_executable = QCoreApplication::applicationFilePath();
}

QString RunKeyAutostart::defaultRunKey() {
    return QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

QString RunKeyAutostart::defaultApprovedKey() {
    return QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");
}

QString RunKeyAutostart::commandLine(const QString& executable) {
    return u'"' + QDir::toNativeSeparators(executable) + u'"';
}

bool RunKeyAutostart::isEnabled() const {
    DWORD bytes = 0;
    // Passing no buffer asks for the size alone; a size of one wchar_t or less is at most the
    // terminator, so an empty command counts as off.
    if (RegGetValueW(HKEY_CURRENT_USER, wide(m_runKey).c_str(), kValueName, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     nullptr, nullptr, &bytes) != ERROR_SUCCESS ||
        bytes <= sizeof(wchar_t)) {
        return false;
    }
    std::vector<unsigned char> approved(16);
    DWORD approvedBytes = static_cast<DWORD>(approved.size());
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, wide(m_approvedKey).c_str(), kValueName, RRF_RT_REG_BINARY,
                                        nullptr, approved.data(), &approvedBytes);
    // A missing or unreadable mark counts as on. A first byte of 3 gives 3 & 1 = 1, which is off,
    // and 2 gives 0, which is on.
    if (status == ERROR_SUCCESS && approvedBytes >= 1 && (approved[0] & 1) != 0) return false;
    return true;
}

void RunKeyAutostart::setEnabled(bool enabled) {
    if (!enabled) {
        removeValue(m_runKey);
        removeValue(m_approvedKey);
        return;
    }
    const std::wstring command = wide(commandLine(m_executable));
    // The size is in bytes and includes the terminator: a 10-character command is stored as (10 +
    // 1) * 2 = 22 bytes.
    const LSTATUS status =
        RegSetKeyValueW(HKEY_CURRENT_USER, wide(m_runKey).c_str(), kValueName, REG_SZ, command.c_str(),
                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) {
        throw StateError(QStringLiteral("cannot write HKCU\\%1\\Tamora: %2").arg(m_runKey, systemMessage(status)));
    }
    // Runs last, so a failed write leaves the user's mark as it was.
    removeValue(m_approvedKey);
}

} // namespace tamora
