/*
 * Wraps libsodium and a few POSIX file calls into the helpers the rest of the program uses for
 * random ids, digests, encodings, password hashes and signatures. initCrypto has to run before the
 * others. Signer loads or creates one key, sign turns a message into a hex MAC, and verify
 * recomputes that MAC and compares. Failures to set up, hash or write are thrown, while failed
 * checks return false.
 */
#include "security.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace devcloud {

namespace {

// sodium_bin2hex also writes a closing NUL, hence the extra byte that is cut off again.
std::string toHex(const unsigned char* data, std::size_t n)
{
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, n);
    out.resize(n * 2);
    return out;
}

constexpr std::size_t kKeyBytes = 32;

} // namespace

void initCrypto()
{
    // A repeated call returns 1, which is fine; only negative values are failures.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium failed to initialise");
    }
}

// The result has two digits per byte, so 12 bytes give 24 characters.
std::string randomHex(std::size_t bytes)
{
    std::vector<unsigned char> buf(bytes);
    randombytes_buf(buf.data(), buf.size());
    return toHex(buf.data(), buf.size());
}

std::string sha256Hex(std::string_view data)
{
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return toHex(out, sizeof out);
}

std::string base64(std::string_view data)
{
    // The length from libsodium includes the closing NUL: 3 bytes need 5, and the resize leaves
    // the 4 real characters.
    std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

std::string base64UrlEncode(std::string_view data)
{
    std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(out.size() - 1);
    return out;
}

std::string base64UrlDecode(std::string_view text)
{
    // Decoded data is never longer than its text, so this size suffices. With no end pointer
    // given, libsodium fails unless it can use the whole text, so a valid start followed by stray
    // characters yields an empty result too.
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING)
        != 0) {
        return {};
    }
    out.resize(len);
    return out;
}

PwhashLevel pwhashLevelFromName(std::string_view name)
{
    if (name == "min") {
        return PwhashLevel::Min;
    }
    if (name == "interactive") {
        return PwhashLevel::Interactive;
    }
    if (name == "moderate") {
        return PwhashLevel::Moderate;
    }
    throw std::invalid_argument("password hash level must be min, interactive or moderate");
}

const char* pwhashLevelName(PwhashLevel level)
{
    switch (level) {
    case PwhashLevel::Min:
        return "min";
    case PwhashLevel::Interactive:
        return "interactive";
    case PwhashLevel::Moderate:
        return "moderate";
    }
    return "interactive";
}

bool sameSecret(std::string_view a, std::string_view b)
{
    // The length is no secret (a fixed 64 hex digits); the content is.
    if (a.size() != b.size() || a.empty()) {
        return false;
    }
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void writePrivateFile(const std::filesystem::path& file, std::string_view text)
{
    // The temporary file sits beside the target, so the rename stays within one file system and
    // replaces the old file in one step. A leftover from an interrupted run is removed first,
    // because O_EXCL refuses an existing name.
    const std::filesystem::path tmp = file.string() + ".tmp";
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    bool ok = fd >= 0;
    std::size_t off = 0;
    // write may take only part of the data: of 10 bytes, 6 may go first and 4 in the next round.
    // Zero or an error ends the loop as a failure.
    while (ok && off < text.size()) {
        const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
        ok = n > 0;
        off += ok ? static_cast<std::size_t>(n) : 0;
    }
    if (fd >= 0) {
        // close comes first in the expression so that it runs even after a failed write.
        ok = ::close(fd) == 0 && ok;
    }
    // The rename is the last step, so a failure before it leaves the old file untouched.
    if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot write " + file.string());
    }
}

std::string hashPassword(std::string_view password, PwhashLevel level)
{
    unsigned long long ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    std::size_t mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (level == PwhashLevel::Min) {
        ops = crypto_pwhash_OPSLIMIT_MIN;
        mem = crypto_pwhash_MEMLIMIT_MIN;
    } else if (level == PwhashLevel::Moderate) {
        ops = crypto_pwhash_OPSLIMIT_MODERATE;
        mem = crypto_pwhash_MEMLIMIT_MODERATE;
    }
    char out[crypto_pwhash_STRBYTES];
    // The string holds the salt and the cost limits along with the hash. verifyPassword therefore
    // needs no level, and old hashes still verify after the level changes.
    if (crypto_pwhash_str(out, password.data(), password.size(), ops, mem) != 0) {
        throw std::runtime_error("password hashing ran out of memory");
    }
    return out;
}

bool verifyPassword(std::string_view password, const std::string& stored)
{
    if (stored.empty()) {
        return false;
    }
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

// A file of exactly 32 bytes is used as the key, and a missing one is created. Any other non-zero
// length throws instead of being replaced, since a new key would void what the old one signed.
Signer::Signer(const std::filesystem::path& keyFile)
{
    std::ifstream in(keyFile, std::ios::binary);
    if (in) {
        m_key.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (m_key.size() == kKeyBytes) {
        return;
    }
    if (!m_key.empty()) {
        throw std::runtime_error("signing key " + keyFile.string() + " is damaged; delete it to make a new one");
    }
    m_key.resize(kKeyBytes);
    randombytes_buf(m_key.data(), m_key.size());
    // O_EXCL means an existing file is never overwritten, and the mode applies from the moment of
    // creation.
    const int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0 || ::write(fd, m_key.data(), m_key.size()) != static_cast<ssize_t>(m_key.size())) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("cannot write signing key " + keyFile.string());
    }
    ::close(fd);
}

Signer Signer::ephemeral()
{
    Signer s;
    s.m_key.resize(kKeyBytes);
    randombytes_buf(s.m_key.data(), s.m_key.size());
    return s;
}

// The MAC has 32 bytes, so a signature is 64 lower-case hex digits.
std::string Signer::sign(std::string_view message) const
{
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(m_key.data()), m_key.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    crypto_auth_hmacsha256_final(&st, mac);
    return toHex(mac, sizeof mac);
}

bool Signer::verify(std::string_view message, std::string_view signatureHex) const
{
    const std::string expected = sign(message);
    // sodium_memcmp reads the same number of bytes from both sides, so the lengths must agree
    // first. The comparison is on text: upper-case hex does not verify.
    if (signatureHex.size() != expected.size()) {
        return false;
    }
    return sodium_memcmp(expected.data(), signatureHex.data(), expected.size()) == 0;
}

} // namespace devcloud
