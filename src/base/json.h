#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace tamora {

// Stored and sent JSON keeps key order and tells 50 from 50.0.
using Json = nlohmann::ordered_json;

inline QString toQString(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string toStd(const QString& s) {
    return s.toStdString();
}

// Parses text as JSON; nullopt when it is not valid JSON (including invalid UTF-8).
std::optional<Json> parseJson(const std::string& text);
// Encodes JSON compactly; invalid UTF-8 in strings is replaced rather than thrown on.
std::string dumpJson(const Json& value);

// A JSON value as text, the way a loosely typed reader converts it: strings as they are,
// numbers in their shortest form, booleans as "true"/"false", null as "null".
QString jsonToText(const Json& value);

// Tolerant integer: a number is truncated; any other value is converted to text and parsed as a
// decimal integer; absent, null or a failed parse gives 0.
qint64 intValue(const Json* value);
inline qint64 intValue(const Json& value) {
    return intValue(&value);
}

// The member `key` of an object, or null when `object` is not an object or has no such member.
const Json* member(const Json& object, const char* key);

// Parses trimmed decimal text with an optional sign; nullopt when it is not exactly that.
std::optional<qint64> parseDecimal(const QString& text);

} // namespace tamora
