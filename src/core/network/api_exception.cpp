/*
 * Compares error codes that may arrive as integers, floats or text. Codes are matched as integers
 * when both sides have one, and as text otherwise.
 */
#include "core/network/api_exception.h"

#include <cmath>

namespace tamora {

namespace {
// The limit lies just below the qint64 maximum of about 9.22e18, since casting a double outside
// the range is undefined. 403.0 gives 403; 403.5 gives nothing.
std::optional<qint64> wholeDouble(double d) {
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18) {
        return static_cast<qint64>(d);
    }
    return std::nullopt;
}
} // namespace

std::optional<qint64> jsonCodeAsInteger(const Json& value) {
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        if (auto whole = wholeDouble(value.get<double>())) {
            return whole;
        }
    }
    return parseDecimal(jsonToText(value));
}

ApiException::ApiException(Json code, QString message, Json detail, std::optional<int> httpStatus, bool isNetwork)
    : m_code(std::move(code)), m_message(std::move(message)), m_detail(std::move(detail)), m_httpStatus(httpStatus),
      m_isNetwork(isNetwork) {
    // Built once here so that what(), which must not throw, can return a pointer that lives as
    // long as the exception.
    m_what = toString().toStdString();
}

ApiException ApiException::network(const QString& message, std::optional<int> httpStatus) {
    return ApiException(kNetworkCode, message, nullptr, httpStatus, true);
}

std::optional<qint64> ApiException::numericCode() const {
    return jsonCodeAsInteger(m_code);
}

bool ApiException::isTokenInvalid() const {
    const auto n = numericCode();
    // A code sent as text matches too, because numericCode() parses it; one without an integer
    // form never does.
    return n && (*n == 30202 || *n == 30203 || *n == 30204);
}

bool ApiException::hasCode(const Json& expected) const {
    const auto mine = numericCode();
    const auto theirs = jsonCodeAsInteger(expected);
    // The text "403" therefore equals the number 403, while AUTH_REQUIRED_LOCAL has no integer
    // form and is compared as text.
    if (mine && theirs) {
        return *mine == *theirs;
    }
    return jsonToText(m_code) == jsonToText(expected);
}

bool ApiException::hasDetailCode(const QString& expected) const {
    if (m_detail.is_null()) {
        return false;
    }
    const auto theirs = parseDecimal(expected);
    std::optional<qint64> mine;
    if (m_detail.is_number_integer()) {
        mine = m_detail.get<qint64>();
    } else if (m_detail.is_number_float()) {
        const double d = m_detail.get<double>();
        if (std::isfinite(d) && std::fabs(d) < 9.0e18) {
            // Unlike numericCode(), this drops a fraction: a detail of 403.7 matches "403".
            mine = static_cast<qint64>(std::trunc(d));
        }
    } else {
        mine = parseDecimal(jsonToText(m_detail));
    }
    if (mine && theirs) {
        return *mine == *theirs;
    }
    return jsonToText(m_detail) == expected;
}

QString ApiException::toString() const {
    QString text = QStringLiteral("ApiException(") + jsonToText(m_code) + QStringLiteral(", ") + m_message;
    if (!m_detail.is_null()) {
        text += QStringLiteral(", detail=") + jsonToText(m_detail);
    }
    if (m_httpStatus) {
        text += QStringLiteral(", http=") + QString::number(*m_httpStatus);
    }
    return text + u')';
}

void throwApiError(const ApiException& error) {
    // Throwing through the base reference would copy only the ApiException part, and a handler for
    // AuthRequiredException would miss it. The derived type is therefore tested first and thrown
    // as itself.
    if (const auto* local = dynamic_cast<const AuthRequiredException*>(&error)) {
        throw *local;
    }
    throw error;
}

AuthRequiredException::AuthRequiredException()
    : ApiException(Json("AUTH_REQUIRED_LOCAL"), QStringLiteral("请先登录后继续")) {}

} // namespace tamora
