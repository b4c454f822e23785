#pragma once

#include "database.h"
#include "faults.h"
#include "media.h"
#include "security.h"
#include "settings.h"
#include "util.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

namespace devcloud {

// A refusal that the router turns into {"code", "msg", "errCode"}.
struct ApiError : std::exception {
    ApiError(Json c, std::string m, Json detail = nullptr, int status = 200)
        : code(std::move(c)), msg(std::move(m)), errCode(std::move(detail)), httpStatus(status)
    {
    }
    const char* what() const noexcept override { return msg.c_str(); }
    Json code;
    std::string msg;
    Json errCode;
    int httpStatus;
};

// What the router knows about one call.
struct CallContext {
    std::optional<std::string> token; // the "uni-id-token" header, when sent
    std::string uid;                  // set once the token is checked
    std::string username;
    Json renewedToken;                // {"token", "tokenExpired"} when the session was renewed
};

struct UploadAnswer {
    int status = 200;
    Json body;
};

// A file behind a signed URL, ready to be served.
struct Download {
    std::filesystem::path file;
    std::string contentType;
};

// The business side of devcloud, free of HTTP: every action path is one
// method taking the request's "data" object and answering the whole envelope.
class Cloud final {
public:
    Cloud(const Settings& settings, Database& db, const Signer& signer, FaultInjector& faults, Media& media,
          Clock& clock);

    void migrate();
    void seedPlaza();
    // At start, before anything is served: removes what a killed run left half-written.
    void clearHalfWrittenFiles();

    bool hasAction(const std::string& path) const;
    Json dispatch(const std::string& path, const Json& data, CallContext& ctx);

    // The multipart upload that the upload options point at.
    UploadAnswer acceptUpload(const std::string& policy, const std::string& key, const std::string& content);
    // Resolves /files/<key>; throws ApiError with status 403 or 404.
    Download resolveDownload(const std::string& key, const std::string& expires, const std::string& signature);
    // The payment link in the QR code, signed for this run only.
    enum class LinkPayment { Paid, Forged, NotPayable };
    LinkPayment payByLink(const std::string& orderId, const std::string& signature);
    // Marks an unpaid order paid (link, admin endpoint, "devcloud pay"). False when it is not payable.
    bool markPaid(const std::string& orderId);
    bool takeDown(const std::string& plazaId);

    std::string publicUrl() const;
    std::string signUrl(const std::string& mediaKey, std::int64_t expiresAt) const;
    std::int64_t urlExpiry() const;
    std::filesystem::path mediaDir() const { return m_settings.dataDir / "media"; }
    std::filesystem::path uploadsDir() const { return m_settings.dataDir / "uploads"; }

    // Actions a version ships with, in catalogue order.
    static const std::vector<std::string>& actionsFor(const std::string& version);
    static std::string actionLabel(const std::string& key);
    static std::string canonicalAction(const std::string& key);

    const Settings& settings() const { return m_settings; }
    Database& db() { return m_db; }
    Media& media() { return m_media; }
    FaultInjector& faults() { return m_faults; }
    Clock& clock() { return m_clock; }

    // Renders a plaza look's picture or clip on first use.
    void ensurePlazaMedia(const std::string& look, const std::string& file);
    std::vector<std::string> plazaLooks() const;

    // Called after a change that the background worker should act on at once.
    void setWorkNotifier(std::function<void()> notify) { m_notifyWork = std::move(notify); }

private:
    using Handler = Json (Cloud::*)(const Json&, CallContext&);

    void requireUser(CallContext& ctx);
    Json issueToken(const std::string& uid, std::int64_t now);

    // accounts.cpp
    Json login(const Json& data, CallContext& ctx);
    Json registerUser(const Json& data, CallContext& ctx);
    Json logout(const Json& data, CallContext& ctx);
    Json uploadOptions(const Json& data, CallContext& ctx);
    Json userCount(const Json& data, CallContext& ctx);

    // orders.cpp
    Json orderCreate(const Json& data, CallContext& ctx);
    Json orderPay(const Json& data, CallContext& ctx);
    Json orderStatus(const Json& data, CallContext& ctx);
    Json regenerateAction(const Json& data, CallContext& ctx);
    Json orderJson(const std::string& orderId, std::int64_t now);
    Json regenerationSummary(const std::string& orderId, const std::string& version);
    Json coverFor(const std::string& mediaKey, std::int64_t expiresAt);

    // pets.cpp
    Json petList(const Json& data, CallContext& ctx);
    Json petDetail(const Json& data, CallContext& ctx);
    Json petRename(const Json& data, CallContext& ctx);
    Json actionJson(const std::string& key, const std::string& mediaKey, std::int64_t expiresAt);

    // plaza.cpp
    Json plazaList(const Json& data, CallContext& ctx);
    Json plazaDetail(const Json& data, CallContext& ctx);
    Json plazaClaim(const Json& data, CallContext& ctx);
    Json claimStatus(const Json& data, CallContext& ctx);

    const Settings& m_settings;
    Database& m_db;
    const Signer& m_signer;
    // Signs the payment links of this run only: a link dies with the process.
    const Signer m_payLinks = Signer::ephemeral();
    FaultInjector& m_faults;
    Media& m_media;
    Clock& m_clock;
    std::map<std::string, Handler, std::less<>> m_routes;
    std::function<void()> m_notifyWork;
    // Password hashing takes tens of MB each; two at a time is plenty here.
    std::counting_semaphore<2> m_hashSlots{2};
    // Logins whose password is being checked, per uid (guarded by the database lock).
    std::map<std::string, int, std::less<>> m_loginsInFlight;
};

Json okAnswer(Json data = Json::object());
// The "pet" object of orders and library rows, generated or claimed alike.
Json petSummary(const std::string& petId, const std::string& name, const std::string& category,
                const std::string& age, const std::string& personality, const std::string& version);
std::string requireText(const Json& data, const char* key, const char* message);

} // namespace devcloud
