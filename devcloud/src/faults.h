#pragma once

#include "util.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace devcloud {

// Deliberate misbehaviour for the app's integration tests. Everything is off
// by default; set it with command-line options or POST /admin/faults.
struct FaultConfig {
    std::int64_t latencyMs = 0;      // added before every matching router call and download
    double failRate = 0;             // share of matching router calls answered with a failure
    int failNext = 0;                // the next N matching router calls fail (then counts down)
    int failStatus = 500;            // HTTP status of an injected failure
    std::string failBody = "html";   // html | json | empty
    Json failCode = nullptr;         // "code" of a json failure body; the status when null
    std::string pathPrefix;          // only action paths starting with this (empty: all)
    bool expireUrls = false;         // every signed download URL is answered 403
    std::int64_t urlTtlMs = -1;      // overrides the lifetime of newly signed URLs when >= 0
    double truncateRate = 0;         // share of downloads cut off half-way
    double generationFailRate = 0;   // share of generation jobs that end GENERATION_FAILED
    double regenerationFailRate = 0; // share of action regenerations that end FAILED

    Json toJson() const;
    // Overlays the members present in j; throws std::invalid_argument on bad values.
    void apply(const Json& j);
};

struct InjectedFailure {
    int status = 500;
    std::string contentType;
    std::string body;
};

class FaultInjector final {
public:
    explicit FaultInjector(FaultConfig initial, std::uint64_t seed);

    FaultConfig config() const;
    void apply(const Json& j);
    void reset();

    std::int64_t latencyFor(const std::string& actionPath) const;
    std::optional<InjectedFailure> failureFor(const std::string& actionPath);
    bool truncateDownload();
    bool failGeneration();
    bool failRegeneration();

private:
    bool roll(double rate);

    mutable std::mutex m_mutex;
    FaultConfig m_config;
    std::mt19937_64 m_rng;
};

} // namespace devcloud
