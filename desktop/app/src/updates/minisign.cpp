/*
 * Turns minisign key and signature texts into fixed-size records and checks a file against them.
 * The parsers split the text into lines, decode the Base64 ones, and check length and algorithm
 * letters before any bytes are copied out; the Base64 variants peel off one outer layer and hand
 * on to the same parsers. Verification needs both records: it compares key ids, then checks the
 * signature over the file or its hash, then the second signature over the first and the trusted
 * comment. OpenSSL does the hashing and the curve work, and failures come back as text.
 */
#include "updates/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "common/base64.hpp"
#include "common/file_io.hpp"

namespace quirevane::updates {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeDigestContext {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using OwnedKey = std::unique_ptr<EVP_PKEY, FreeKey>;
using OwnedDigestContext = std::unique_ptr<EVP_MD_CTX, FreeDigestContext>;

// The lines of a small text file, with "\r\n" endings taken as "\n".
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into the caller's text, which has to outlive them.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // A last line without a newline ends here; with one, the text runs empty and no blank line
        // is added, so "a\r\nb\n" gives just a and b.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view base64, std::string_view what) {
    auto bytes = quirevane::common::decode_base64_strict(base64);
    if (!bytes) return std::unexpected(std::string(what) + " is not Base64: " + bytes.error());
    return bytes;
}

std::expected<std::string, std::string> decode_text(std::string_view base64, std::string_view what) {
    auto bytes = decode(base64, what);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return std::string(bytes->begin(), bytes->end());
}

// Copies exactly N bytes, N taken from the target's type, so callers check the decoded length
// first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& target, const std::vector<std::uint8_t>& bytes,
               std::size_t from) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), N, target.begin());
}

// Walks from the last byte to the first, so the bytes 01 AB come out as "AB01".
std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // minisign shows key ids as the little-endian number they hold.
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
        text += digits[*it >> 4];
        text += digits[*it & 0xF];
    }
    return text;
}

bool ed25519_verifies(const MinisignPublicKey& key, std::span<const std::uint8_t> signature,
                      std::span<const std::uint8_t> message) {
    OwnedKey public_key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    OwnedDigestContext context(EVP_MD_CTX_new());
    if (!public_key || !context) return false;
    // No digest is named because Ed25519 does its own hashing; even a pre-hashed file's digest
    // goes in as a plain message.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get()) != 1) return false;
    // Only 1 is a match; a mismatch and an internal error both count as not verified.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                            message.size()) == 1;
}

// BLAKE2b-512 of the file, read in pieces.
std::expected<std::array<std::uint8_t, 64>, std::string> blake2b_512_of(const std::filesystem::path& file) {
    std::ifstream input(file, std::ios::binary);
    if (!input) return std::unexpected("the package cannot be read");
    OwnedDigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_blake2b512(), nullptr) != 1)
        return std::unexpected("BLAKE2b-512 is not available");
    std::vector<char> buffer(1 << 16);
    while (input) {
        input.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the fail state, yet gcount still tells how
        // many bytes it got, and these must be hashed before the loop ends.
        if (input.gcount() > 0 &&
            EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(input.gcount())) != 1)
            return std::unexpected("the package cannot be hashed");
    }
    // Reaching the end of the file also leaves the stream failed, so the bad bit is what tells a
    // real read error apart.
    if (input.bad()) return std::unexpected("the package cannot be read");
    std::array<std::uint8_t, 64> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size())
        return std::unexpected("the package cannot be hashed");
    return digest;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_public_key_file(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix))
        return std::unexpected("the public key is not a minisign public-key file");
    auto bytes = decode(lines[1], "the public key");
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // The 42 bytes are 2 algorithm letters, 8 of key id and 32 of key, hence the offsets 2 and 10
    // below.
    if (bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return std::unexpected("the public key is not an Ed25519 minisign key");
    MinisignPublicKey key;
    copy_into(key.key_id, *bytes, 2);
    copy_into(key.key, *bytes, 10);
    return key;
}

std::expected<MinisignPublicKey, std::string> parse_public_key_base64(std::string_view base64) {
    auto text = decode_text(base64, "the public key");
    if (!text) return std::unexpected(std::move(text.error()));
    return parse_public_key_file(*text);
}

std::expected<MinisignSignature, std::string> parse_signature_file(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return std::unexpected("the signature is not a minisign signature file");
    auto bytes = decode(lines[1], "the signature");
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // The 74 bytes are 2 letters, 8 of key id and 64 of signature. A small d means the file itself
    // was signed, a capital D its hash; verify_file chooses its path by this letter.
    if (bytes->size() != 74 || (*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D'))
        return std::unexpected("the signature uses an unknown algorithm");
    auto global = decode(lines[3], "the trusted comment's signature");
    if (!global) return std::unexpected(std::move(global.error()));
    if (global->size() != 64) return std::unexpected("the trusted comment's signature has the wrong length");

    MinisignSignature signature;
    signature.prehashed = (*bytes)[1] == 'D';
    copy_into(signature.key_id, *bytes, 2);
    copy_into(signature.signature, *bytes, 10);
    // The text after the prefix is kept byte for byte, since the global signature covers it.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_into(signature.global_signature, *global, 0);
    return signature;
}

std::expected<MinisignSignature, std::string> parse_signature_base64(std::string_view base64) {
    auto text = decode_text(base64, "the signature");
    if (!text) return std::unexpected(std::move(text.error()));
    return parse_signature_file(*text);
}

std::expected<void, std::string> verify_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                             const std::filesystem::path& file) {
    // Equal ids prove nothing by themselves, but a mismatch gives a clearer error and spares
    // reading the file.
    if (signature.key_id != key.key_id)
        return std::unexpected("the package was signed with another key (" + hex(signature.key_id) +
                               ") than the trusted one (" + hex(key.key_id) + ")");
    bool verified = false;
    if (signature.prehashed) {
        // The hash is built from 64 KiB pieces, while the other form needs the whole file in
        // memory, as Ed25519 takes its message in one call.
        auto digest = blake2b_512_of(file);
        if (!digest) return std::unexpected(std::move(digest.error()));
        verified = ed25519_verifies(key, signature.signature, *digest);
    } else {
        auto content = quirevane::common::read_whole_file(file);
        if (!content) return std::unexpected("the package cannot be read: " + content.error().message());
        verified = ed25519_verifies(
            key, signature.signature,
            std::span(reinterpret_cast<const std::uint8_t*>(content->data()), content->size()));
    }
    if (!verified) return std::unexpected("the package's signature does not verify");

    // The global signature's message is the 64 signature bytes followed directly by the comment
    // text, so a comment of 10 bytes gives 74. This ties the comment to this one signature.
    std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (!ed25519_verifies(key, signature.global_signature, signed_comment))
        return std::unexpected("the signature's trusted comment does not verify");
    return {};
}

}  // namespace quirevane::updates
