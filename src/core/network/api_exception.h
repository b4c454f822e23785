#pragma once

#include "base/json.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace tamora {

// The one error type of the cloud layer. `code` is the normalised business code (an integer, or
// a text code), -10000 for transport and parse failures, -1 or an upper-case text for failures
// the client itself detects. `message` is what the user is shown.
class ApiException : public std::exception {
public:
    static constexpr qint64 kNetworkCode = -10000;

    ApiException(Json code, QString message, Json detail = nullptr, std::optional<int> httpStatus = std::nullopt,
                 bool isNetwork = false);
    // A transport or parse failure: code -10000, isNetwork true.
    static ApiException network(const QString& message, std::optional<int> httpStatus = std::nullopt);

    const Json& code() const { return m_code; }
    const QString& message() const { return m_message; }
    // The answer's raw "errCode" value; null when there was none.
    const Json& detail() const { return m_detail; }
    std::optional<int> httpStatus() const { return m_httpStatus; }
    bool isNetwork() const { return m_isNetwork; }

    // The code as an integer: integers as they are, whole floats as integers, anything else
    // parsed from its trimmed text; nullopt when that fails.
    std::optional<qint64> numericCode() const;
    bool isTokenInvalid() const;
    bool isPermissionDenied() const { return hasCode(403); }
    bool hasCode(const Json& expected) const;
    bool hasCode(qint64 expected) const { return hasCode(Json(expected)); }
    bool hasCode(const QString& expected) const { return hasCode(Json(toStd(expected))); }
    bool hasCode(const char* expected) const { return hasCode(Json(expected)); }
    bool hasDetailCode(const QString& expected) const;

    QString toString() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    Json m_code;
    QString m_message;
    Json m_detail;
    std::optional<int> m_httpStatus;
    bool m_isNetwork;
    std::string m_what;
};

// Thrown without any network traffic when a call needs a login and no token is stored.
class AuthRequiredException final : public ApiException {
public:
    AuthRequiredException();
};

// Throws `error` (from an ordinary function: GCC 12 mishandles the lifetime of an exception
// object created by a `throw` written directly in a coroutine body).
[[noreturn]] void throwApiError(const ApiException& error);

// The integer a JSON scalar stands for, by the rules of `numericCode`.
std::optional<qint64> jsonCodeAsInteger(const Json& value);

} // namespace tamora
