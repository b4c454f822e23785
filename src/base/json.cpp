/*
 * Reads and writes JSON without letting bad input throw, and turns loosely typed values into text
 * or integers. intValue handles numbers itself and sends everything else through jsonToText and
 * parseDecimal, so the text "42" gives 42 while true becomes "true" and gives 0.
 */
#include "base/json.h"

#include <cmath>
#include <limits>

namespace tamora {

std::optional<Json> parseJson(const std::string& text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::string dumpJson(const Json& value) {
    // Indent -1 means no line breaks; the false leaves non-ASCII characters as UTF-8 instead of
    // escaping them.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QString jsonToText(const Json& value) {
    if (value.is_string()) {
        return toQString(value.get_ref<const std::string&>());
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The size bound also keeps the cast to qint64 in range.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
            // A whole float keeps its ".0" so that 5.0 reads "5.0", as a loosely typed runtime prints it.
            return QString::number(static_cast<qint64>(d)) + QStringLiteral(".0");
        }
        return QString::number(d, 'g', 17);
    }
    return toQString(dumpJson(value));
}

std::optional<qint64> parseDecimal(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    int i = 0;
    bool negative = false;
    if (t[0] == u'+' || t[0] == u'-') {
        negative = t[0] == u'-';
        i = 1;
    }
    if (i >= t.size()) {
        return std::nullopt;
    }
    qint64 result = 0;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c.unicode() - u'0';
        // Tested before multiplying, since signed overflow is undefined. After 922337203685477580
        // a 7 still fits, but for an 8 the limit drops to 922337203685477579 and the text is
        // refused.
        if (result > (std::numeric_limits<qint64>::max() - digit) / 10) {
            return std::nullopt;
        }
        result = result * 10 + digit;
    }
    return negative ? -result : result;
}

qint64 intValue(const Json* value) {
    if (!value || value->is_null()) {
        return 0;
    }
    // Must come before the integer test, which is true for unsigned values too; those above the
    // qint64 maximum are clamped to it.
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                   ? std::numeric_limits<qint64>::max()
                   : static_cast<qint64>(u);
    }
    if (value->is_number_integer()) {
        return value->get<qint64>();
    }
    if (value->is_number_float()) {
        const double d = value->get<double>();
        if (!std::isfinite(d)) {
            return 0;
        }
        // 9.2e18 lies just inside the qint64 range, so whatever passes both bounds can be cast;
        // -2.7 becomes -2.
        if (d >= 9.2e18) {
            return std::numeric_limits<qint64>::max();
        }
        if (d <= -9.2e18) {
            return std::numeric_limits<qint64>::min();
        }
        return static_cast<qint64>(std::trunc(d));
    }
    return parseDecimal(jsonToText(*value)).value_or(0);
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    // The result points into object, so it is valid only while object lives and is not changed.
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace tamora
