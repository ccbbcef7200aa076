#pragma once

// Signatures in the minisign format: Ed25519 over the file itself (the legacy "Ed" form) or over
// its BLAKE2b-512 hash (the pre-hashed "ED" form), plus a second signature over the first and the
// trusted comment.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quirevane::updates {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// A public-key file's text: an "untrusted comment:" line, then the Base64 key line.
std::expected<MinisignPublicKey, std::string> parse_public_key_file(std::string_view text);
// The same file as standard Base64 text, as the application context carries it.
std::expected<MinisignPublicKey, std::string> parse_public_key_base64(std::string_view base64);

// A signature file's text: untrusted comment, signature line, "trusted comment:" line, global
// signature line.
std::expected<MinisignSignature, std::string> parse_signature_file(std::string_view text);
// The same file as standard Base64 text, as the version document carries it.
std::expected<MinisignSignature, std::string> parse_signature_base64(std::string_view base64);

// Checks `file` against the signature and the key; the error says why it does not verify.
std::expected<void, std::string> verify_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                             const std::filesystem::path& file);

}  // namespace quirevane::updates
