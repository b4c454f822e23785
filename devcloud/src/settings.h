#pragma once

#include "faults.h"
#include "media.h"
#include "security.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace devcloud {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

struct Settings {
    std::filesystem::path dataDir;
    std::string host = "127.0.0.1";
    int port = 8787;          // 0 picks a free port (tests)
    std::string publicUrl;    // base of QR, upload and download URLs; http://host:port when empty
    std::string appId;        // when set, the "vk-appid" header must equal it

    std::int64_t tokenTtlMs = 7 * kDay;     // sessions end a week after sign-in
    std::int64_t tokenRenewMs = kDay;       // a token with less than this left is renewed
    PwhashLevel pwhash = PwhashLevel::Interactive;
    int loginAttempts = 5;                  // wrong passwords per account before a lock-out
    std::int64_t loginLockMs = 5 * kMinute;

    std::int64_t generationMs = 20 * kSecond;  // PREPARE .. DONE of one order
    std::int64_t regenerationMs = 8 * kSecond; // one action regeneration
    std::int64_t autoPayMs = -1;               // pay orders by themselves this long after the QR (off)
    std::int64_t orderExpiryMs = 30 * kMinute; // unpaid orders are cancelled after this
    std::int64_t urlTtlMs = kHour;             // lifetime of signed download URLs
    std::int64_t uploadPolicyTtlMs = 10 * kMinute;
    std::int64_t maxUploadBytes = 10 * 1024 * 1024;

    int standardPriceFen = 2800;
    int proPriceFen = 9900;
    int standardRegenerations = 2;
    int proRegenerations = 5;

    int claimLimit = 1;                           // free claims per category (cat, dog) per user
    std::int64_t claimRetryWindowMs = 10 * kMinute; // a repeated claim within this is idempotent
    int plazaSeedCount = 132;
    bool plazaTopUp = false; // grow an existing gallery to plazaSeedCount as well (--plaza-size)
    bool warmPlaza = false; // render every plaza clip at start instead of on first download

    std::int64_t workerTickMs = 100;
    MediaSettings media;
    FaultConfig faults;
    std::uint64_t faultSeed = 20240601;
    bool log = true;
};

// Result of reading the command line.
struct CommandLine {
    enum class Mode { Serve, Pay, Help } mode = Mode::Serve;
    Settings settings;
    std::string orderId; // for pay
};

// Throws std::invalid_argument with a message meant for the user.
CommandLine parseCommandLine(const std::vector<std::string>& args);
std::string usageText();

} // namespace devcloud
