/*
 * Converts bytes to Base64 text and back through OpenSSL's EVP block functions. Encoding passes
 * the input on in bounded pieces and gathers the text in one string. Decoding checks length,
 * symbols and final bits itself before OpenSSL sees the text, then cuts off the bytes that stand
 * for padding.
 */
#include "common/base64.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace quirevane::common {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    const auto found = alphabet.find(c);
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    return encode_base64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<std::vector<std::uint8_t>, std::string> decode_base64_strict(std::string_view text) {
    if (text.size() % 4 != 0) return std::unexpected(fmt::format("Invalid input length {}", text.size()));
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t data_end = text.size() - padding;
    // '=' has no sextet, so one ahead of the final padding is refused here, as is white space,
    // which EVP_DecodeBlock would tolerate at the ends.
    for (std::size_t i = 0; i < data_end; ++i) {
        if (sextet(text[i]) < 0) {
            return std::unexpected(fmt::format("Invalid symbol {}, offset {}.",
                                               static_cast<int>(static_cast<unsigned char>(text[i])), i));
        }
    }
    if (padding > 0) {
        // The bits after the last encoded byte must be zero (canonical form).
        const int last = sextet(text[data_end - 1]);
        // Two '=' leave 12 bits for one byte, so 4 are unused; one '=' leaves 18 bits for two
        // bytes, so 2 are. "QQ==" passes (16 & 15 is 0), "QR==" fails (17 & 15 is 1).
        const int unused_mask = padding == 2 ? 0x0F : 0x03;
        if ((last & unused_mask) != 0)
            return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                               static_cast<int>(text[data_end - 1]), data_end - 1));
    }
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    if (!text.empty()) {
        const int written = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                            static_cast<int>(text.size()));
        if (written < 0) return std::unexpected(std::string("Invalid Base64 input"));
    }
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" yields 3 bytes, of which 1 is kept.
    bytes.resize(bytes.size() - padding);
    return bytes;
}

std::string encode_base64(std::string_view bytes) {
    // EVP_EncodeBlock counts in int, so large inputs go through in whole groups of three bytes.
    constexpr std::size_t chunk = std::size_t{3} << 20;
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');  // room for the closing NUL it writes
    std::size_t written = 0;
    // Each call ends its text with a NUL that the next piece overwrites; the final resize drops
    // the last one.
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
        const std::size_t length = std::min(chunk, bytes.size() - offset);
        written += static_cast<std::size_t>(EVP_EncodeBlock(
            reinterpret_cast<unsigned char*>(text.data() + written),
            reinterpret_cast<const unsigned char*>(bytes.data() + offset), static_cast<int>(length)));
    }
    text.resize(written);
    return text;
}

}  // namespace quirevane::common
