#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devcloud {

using Json = nlohmann::ordered_json;

// Wall clock in epoch milliseconds, with an offset that tests and the admin
// endpoint can move forward to expire tokens, orders and URLs without waiting.
class Clock final {
public:
    std::int64_t nowMs() const;
    void advance(std::int64_t ms) { m_offsetMs += ms; }
    std::int64_t offsetMs() const { return m_offsetMs.load(); }

private:
    std::atomic<std::int64_t> m_offsetMs{0};
};

// One line on stderr ("[devcloud] ..."); off with --quiet.
void setLogging(bool enabled);
void logLine(const std::string& line);

std::string trim(std::string_view s);
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);
bool startsWith(std::string_view s, std::string_view prefix);
// Number of Unicode code points in valid UTF-8 text.
std::size_t utf8Length(std::string_view s);

// "250ms", "20s", "5m", "2h", "7d"; a bare number means seconds. "off" and
// negative values give nullopt-like -1. Throws std::invalid_argument.
std::int64_t parseDurationMs(std::string_view text);

// Reads a JSON scalar as text the way a lenient client would: strings as-is,
// numbers and booleans in their JSON form, anything else empty.
std::string jsonText(const Json& v);
std::string jsonTextAt(const Json& obj, const char* key);
std::optional<std::int64_t> jsonInt(const Json& v);

} // namespace devcloud
