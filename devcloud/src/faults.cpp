/*
 * Decides when devcloud should misbehave and what a made-up failure looks like. FaultConfig checks
 * a JSON patch and overlays it on the current settings; FaultInjector owns one such config plus a
 * seeded random generator, both shared between threads under m_mutex. Each query takes the lock,
 * reads the live config and, where a share is configured, asks roll for a verdict. A change made
 * by apply or reset therefore counts from the next query on.
 */
#include "faults.h"

#include <stdexcept>

namespace devcloud {

namespace {

double rateFrom(const Json& v, const char* name)
{
    if (!v.is_number()) {
        throw std::invalid_argument(std::string(name) + " must be a number between 0 and 1");
    }
    const double d = v.get<double>();
    // Written as a negated in-range test so that NaN, for which both comparisons are false, is
    // rejected too.
    if (!(d >= 0 && d <= 1)) {
        throw std::invalid_argument(std::string(name) + " must be between 0 and 1");
    }
    return d;
}

// Both limits are inclusive. A value written as 5.0 is floating point to the JSON library and is
// refused.
std::int64_t intFrom(const Json& v, const char* name, std::int64_t min, std::int64_t max)
{
    if (!v.is_number_integer()) {
        throw std::invalid_argument(std::string(name) + " must be an integer");
    }
    const auto i = v.get<std::int64_t>();
    if (i < min || i > max) {
        throw std::invalid_argument(std::string(name) + " is out of range");
    }
    return i;
}

} // namespace

Json FaultConfig::toJson() const
{
    return Json{{"latencyMs", latencyMs},
                {"failRate", failRate},
                {"failNext", failNext},
                {"failStatus", failStatus},
                {"failBody", failBody},
                {"failCode", failCode},
                {"pathPrefix", pathPrefix},
                {"expireUrls", expireUrls},
                {"urlTtlMs", urlTtlMs},
                {"truncateRate", truncateRate},
                {"generationFailRate", generationFailRate},
                {"regenerationFailRate", regenerationFailRate}};
}

void FaultConfig::apply(const Json& j)
{
    if (!j.is_object()) {
        throw std::invalid_argument("faults must be a JSON object");
    }
    // Edits go to a copy that replaces *this only after the last member has passed. A patch with a
    // good failRate and a failNext of -1 throws and leaves both settings as they were.
    FaultConfig next = *this;
    for (const auto& [key, v] : j.items()) {
        if (key == "latencyMs") {
            next.latencyMs = intFrom(v, "latencyMs", 0, 60'000);
        } else if (key == "failRate") {
            next.failRate = rateFrom(v, "failRate");
        } else if (key == "failNext") {
            next.failNext = static_cast<int>(intFrom(v, "failNext", 0, 1'000'000));
        } else if (key == "failStatus") {
            next.failStatus = static_cast<int>(intFrom(v, "failStatus", 100, 599));
        } else if (key == "failBody") {
            const std::string b = v.is_string() ? v.get<std::string>() : std::string();
            if (b != "html" && b != "json" && b != "empty") {
                throw std::invalid_argument("failBody must be html, json or empty");
            }
            next.failBody = b;
        } else if (key == "failCode") {
            // null is a legal value here: it makes json bodies carry the status as their code
            // again.
            if (!v.is_null() && !v.is_string() && !v.is_number_integer()) {
                throw std::invalid_argument("failCode must be a string, an integer or null");
            }
            next.failCode = v;
        } else if (key == "pathPrefix") {
            if (!v.is_string()) {
                throw std::invalid_argument("pathPrefix must be a string");
            }
            next.pathPrefix = v.get<std::string>();
        } else if (key == "expireUrls") {
            if (!v.is_boolean()) {
                throw std::invalid_argument("expireUrls must be a boolean");
            }
            next.expireUrls = v.get<bool>();
        } else if (key == "urlTtlMs") {
            // -1 switches the override off. The upper limit, 365 days, is 31,536,000,000 ms and
            // does not fit in 32 bits, hence the LL.
            next.urlTtlMs = intFrom(v, "urlTtlMs", -1, 365LL * 86'400'000);
        } else if (key == "truncateRate") {
            next.truncateRate = rateFrom(v, "truncateRate");
        } else if (key == "generationFailRate") {
            next.generationFailRate = rateFrom(v, "generationFailRate");
        } else if (key == "regenerationFailRate") {
            next.regenerationFailRate = rateFrom(v, "regenerationFailRate");
        } else {
            throw std::invalid_argument("unknown fault setting: " + key);
        }
    }
    *this = next;
}

FaultInjector::FaultInjector(FaultConfig initial, std::uint64_t seed) : m_config(std::move(initial)), m_rng(seed)
{
}

FaultConfig FaultInjector::config() const
{
    std::lock_guard l(m_mutex);
    return m_config;
}

void FaultInjector::apply(const Json& j)
{
    std::lock_guard l(m_mutex);
    m_config.apply(j);
}

// Returns to the defaults written in FaultConfig, not to the config given to the constructor. The
// random generator is not reseeded, so its sequence simply continues.
void FaultInjector::reset()
{
    std::lock_guard l(m_mutex);
    m_config = FaultConfig{};
}

// Call with m_mutex held: a draw advances m_rng, and the mutex is not recursive, so roll cannot
// take it itself. Rates of 0 and 1 are settled without using up a random number.
bool FaultInjector::roll(double rate)
{
    if (rate <= 0) {
        return false;
    }
    if (rate >= 1) {
        return true;
    }
    return std::uniform_real_distribution<double>(0, 1)(m_rng) < rate;
}

std::int64_t FaultInjector::latencyFor(const std::string& actionPath) const
{
    std::lock_guard l(m_mutex);
    return startsWith(actionPath, m_config.pathPrefix) ? m_config.latencyMs : 0;
}

// Not a pure query: a matching call may use up one of the counted failures or a random number, so
// ask once per request. Paths outside pathPrefix leave both untouched.
std::optional<InjectedFailure> FaultInjector::failureFor(const std::string& actionPath)
{
    std::lock_guard l(m_mutex);
    if (!startsWith(actionPath, m_config.pathPrefix)) {
        return std::nullopt;
    }
    bool fire = false;
    // Counted failures come first and skip the roll. With failNext 2 and failRate 0, two matching
    // calls fail and the third passes.
    if (m_config.failNext > 0) {
        --m_config.failNext;
        fire = true;
    } else {
        fire = roll(m_config.failRate);
    }
    if (!fire) {
        return std::nullopt;
    }
    InjectedFailure f;
    f.status = m_config.failStatus;
    if (m_config.failBody == "html") {
        f.contentType = "text/html; charset=utf-8";
        f.body = "<html><head><title>" + std::to_string(f.status) + "</title></head><body><h1>"
                 + std::to_string(f.status) + " injected by devcloud</h1></body></html>";
    } else if (m_config.failBody == "json") {
        f.contentType = "application/json; charset=utf-8";
        // With failCode null and failStatus 503 the body holds the number 503 as its code;
        // otherwise failCode keeps its own JSON type.
        const Json code = m_config.failCode.is_null() ? Json(f.status) : m_config.failCode;
        f.body = Json{{"code", code}, {"msg", "devcloud injected failure"}}.dump();
    } else {
        f.contentType = "text/plain";
    }
    return f;
}

// Unlike failureFor, this and the two generation checks below ignore pathPrefix and depend on
// their own rate alone.
bool FaultInjector::truncateDownload()
{
    std::lock_guard l(m_mutex);
    return roll(m_config.truncateRate);
}

bool FaultInjector::failGeneration()
{
    std::lock_guard l(m_mutex);
    return roll(m_config.generationFailRate);
}

bool FaultInjector::failRegeneration()
{
    std::lock_guard l(m_mutex);
    return roll(m_config.regenerationFailRate);
}

} // namespace devcloud
