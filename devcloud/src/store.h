#pragma once

#include "database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devcloud::store {

// Order statuses as stored and as sent.
inline constexpr const char* kPendingPayment = "PENDING_PAYMENT";
inline constexpr const char* kPaid = "PAID";
inline constexpr const char* kGenerating = "GENERATING";
inline constexpr const char* kCompleted = "COMPLETED";
inline constexpr const char* kGenerationFailed = "GENERATION_FAILED";
inline constexpr const char* kCancelled = "CANCELLED";

struct OrderRow {
    std::string orderId;
    std::string uid;
    std::string clientRequestId;
    std::string petId;
    std::string version;
    std::string status;
    std::int64_t amount = 0;
    std::string petName;
    std::string category;
    std::string age;
    std::string personality;
    std::optional<std::string> avatar;
    std::string images; // JSON array of upload keys
    std::string stats;  // JSON object
    std::string leveling;
    std::int64_t createdAt = 0;
    std::int64_t expiresAt = 0;
    std::optional<std::string> outTradeNo;
    std::optional<std::string> provider;
    std::optional<std::int64_t> paidAt;
    std::optional<std::int64_t> genStartedAt;
    bool genFailPlanned = false;
    std::optional<std::int64_t> completedAt;
    std::optional<std::string> failureCode;
    std::optional<std::string> failureMsg;
    // How the master image was cut out of the photo ("model", "grabcut", "whole-photo"), once it was.
    std::optional<std::string> cutout;
};

// The column list that readOrder() expects, for "SELECT <kOrderColumns> FROM orders ...".
extern const char* const kOrderColumns;
OrderRow readOrder(const Stmt& st);
std::optional<OrderRow> loadOrder(Database& db, const std::string& orderId);

enum class PayResult { Paid, NotFound, NotPayable, Expired };

// Behind the pay link, POST /admin/pay and so "devcloud pay".
PayResult markOrderPaid(Database& db, const std::string& orderId, std::int64_t now);

} // namespace devcloud::store
