#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace devcloud {

void initCrypto();
std::string randomHex(std::size_t bytes);
std::string sha256Hex(std::string_view data);
std::string base64(std::string_view data);
std::string base64UrlDecode(std::string_view text); // empty on malformed input
std::string base64UrlEncode(std::string_view data);

enum class PwhashLevel { Min, Interactive, Moderate };
PwhashLevel pwhashLevelFromName(std::string_view name); // throws std::invalid_argument
const char* pwhashLevelName(PwhashLevel level);

// Equal secrets, compared in time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);

// Replaces `file` with `text` atomically, readable and writable by the owner only (0600).
void writePrivateFile(const std::filesystem::path& file, std::string_view text);

std::string hashPassword(std::string_view password, PwhashLevel level);
bool verifyPassword(std::string_view password, const std::string& stored);

// HMAC-SHA256 with a random key kept in the data directory (created on first
// run, readable by the owner only). Signs download URLs, upload policies and
// payment links.
class Signer final {
public:
    explicit Signer(const std::filesystem::path& keyFile);
    // A key of this process only: what it signs stops verifying at the next start.
    static Signer ephemeral();
    std::string sign(std::string_view message) const;
    bool verify(std::string_view message, std::string_view signatureHex) const;

private:
    Signer() = default;
    std::string m_key;
};

} // namespace devcloud
