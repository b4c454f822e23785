/*
 * Small helpers shared by the rest of the program: a log switch with a locked writer, the
 * shiftable clock, text functions, and lenient readers for durations and JSON scalars. The logging
 * flag and its mutex are the only global state here. The readers build on trim(), so surrounding
 * blanks do not matter in durations or in numbers sent as strings.
 */
#include "util.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace devcloud {

namespace {
std::atomic<bool> g_logging{true};
// Keeps lines from different threads whole; the flag above is atomic and is read without it.
std::mutex g_logMutex;
} // namespace

void setLogging(bool enabled)
{
    g_logging = enabled;
}

void logLine(const std::string& line)
{
    if (!g_logging) {
        return;
    }
    std::lock_guard l(g_logMutex);
    // The text goes through %s, so percent signs in it are printed and not read as a format.
    std::fprintf(stderr, "[devcloud] %s\n", line.c_str());
}

std::int64_t Clock::nowMs() const
{
    using namespace std::chrono;
    const auto real = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // Everything that compares against this clock ages together: advancing by 3,600,000 makes it
    // all an hour older.
    return real + m_offsetMs.load();
}

std::string trim(std::string_view s)
{
    // isspace() is undefined for negative values, and UTF-8 bytes above 0x7F are negative where
    // char is signed, hence the unsigned char.
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && isSpace(static_cast<unsigned char>(s[b]))) {
        ++b;
    }
    while (e > b && isSpace(static_cast<unsigned char>(s[e - 1]))) {
        --e;
    }
    return std::string(s.substr(b, e - b));
}

std::string toLower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string toUpper(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    // substr() stops at the end of s, so a text shorter than the prefix compares unequal instead
    // of reading past it.
    return s.substr(0, prefix.size()) == prefix;
}

std::size_t utf8Length(std::string_view s)
{
    std::size_t n = 0;
    for (const char c : s) {
        // Skips continuation bytes (binary 10xxxxxx): the three bytes E7 8C AB count as one.
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
            ++n;
        }
    }
    return n;
}

std::int64_t parseDurationMs(std::string_view text)
{
    const std::string t = toLower(trim(text));
    if (t == "off" || t == "none" || t == "never") {
        return -1;
    }
    std::size_t i = 0;
    // Splits at the first character that cannot belong to a plain number: "1.5h" gives "1.5" and
    // "h". An exponent is not taken, so "1e3" fails on the unit "e3".
    while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) != 0 || t[i] == '.' || t[i] == '-')) {
        ++i;
    }
    const std::string number = t.substr(0, i);
    const std::string unit = t.substr(i);
    if (number.empty()) {
        throw std::invalid_argument("not a duration: " + std::string(text));
    }
    std::size_t used = 0;
    const double value = std::stod(number, &used);
    // Catches a misplaced sign or dot: stod reads only the first character of "1-2".
    if (used != number.size() || !std::isfinite(value)) {
        throw std::invalid_argument("not a duration: " + std::string(text));
    }
    if (value < 0) {
        return -1;
    }
    double factor = 0;
    if (unit == "ms") {
        factor = 1;
    } else if (unit.empty() || unit == "s") {
        factor = 1000;
    } else if (unit == "m" || unit == "min") {
        factor = 60'000;
    } else if (unit == "h") {
        factor = 3'600'000;
    } else if (unit == "d") {
        factor = 86'400'000;
    } else {
        throw std::invalid_argument("unknown duration unit in: " + std::string(text));
    }
    // Rounded to the nearest millisecond: 1.5 with "h" is 5,400,000.
    return static_cast<std::int64_t>(std::llround(value * factor));
}

std::string jsonText(const Json& v)
{
    if (v.is_string()) {
        return v.get<std::string>();
    }
    if (v.is_number() || v.is_boolean()) {
        return v.dump();
    }
    return {};
}

std::string jsonTextAt(const Json& obj, const char* key)
{
    if (!obj.is_object()) {
        return {};
    }
    const auto it = obj.find(key);
    return it == obj.end() ? std::string() : jsonText(*it);
}

std::optional<std::int64_t> jsonInt(const Json& v)
{
    if (v.is_number_integer()) {
        return v.get<std::int64_t>();
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d)) {
            // Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
            return static_cast<std::int64_t>(d);
        }
        return std::nullopt;
    }
    if (v.is_string()) {
        const std::string t = trim(v.get<std::string>());
        std::int64_t out = 0;
        const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
        // The whole trimmed text must be the number, so "42" is read and "42a" is not.
        if (ec == std::errc() && p == t.data() + t.size() && !t.empty()) {
            return out;
        }
    }
    return std::nullopt;
}

} // namespace devcloud
