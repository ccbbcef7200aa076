/*
 * Seals text with AES-256-GCM and opens it again. The sealed form is the Base64 of one block: the
 * nonce, the ciphertext and then the tag, which both directions must lay out alike. Opening checks
 * the lengths, decrypts, verifies the tag and then tests for UTF-8, and it gives the text out only
 * after all of these.
 */
#include "auth/sealing.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "auth/openssl_error.hpp"
#include "auth/secure_random.hpp"
#include "auth/utf8_check.hpp"
#include "common/base64.hpp"

namespace quirevane::auth {

namespace {

using infrastructure::AppError;
using infrastructure::AppErrorKind;

// Both sizes are part of the stored format: changing either makes existing sealed values
// unreadable.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext new_context() {
    return {EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free};
}

AppError internal(std::string detail) {
    return {AppErrorKind::Internal, std::move(detail)};
}

unsigned char* bytes_of(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::expected<std::string, AppError> encrypt_value(std::string_view plain, const StoreKey& key) {
    // GCM output is as long as its input, so the whole block is sized at once: 5 bytes of text
    // need 12 + 5 + 16 = 33.
    std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
    auto* nonce = bytes_of(sealed);
    // Each call needs a new nonce, since reusing one under the same key breaks both GCM's secrecy
    // and its tag.
    if (auto drawn = fill_secure_random({nonce, kNonceSize}); !drawn)
        return std::unexpected(internal("Encryption failed: " + drawn.error().detail));

    const auto failed = [] {
        return std::unexpected(internal("Encryption failed: " + take_openssl_error()));
    };
    CipherContext context = new_context();
    int length = 0;
    // The order is fixed: the tag can be read only after the final step, which adds no bytes in
    // GCM. The first failing call ends the chain.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(context.get(), nonce + kNonceSize, &length, bytes_of(plain),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), nonce + kNonceSize + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            nonce + kNonceSize + plain.size()) != 1) {
        return failed();
    }
    return quirevane::common::encode_base64(sealed);
}

std::expected<std::string, AppError> decrypt_value(std::string_view sealed, const StoreKey& key) {
    auto decoded = quirevane::common::decode_base64_strict(sealed);
    if (!decoded) return std::unexpected(internal("Base64 decode failed: " + decoded.error()));
    const std::vector<std::uint8_t>& bytes = *decoded;
    if (bytes.size() < kNonceSize) return std::unexpected(internal("Invalid encrypted data length"));
    // Keeps the subtraction below from wrapping around: 20 bytes hold a nonce but no full tag and
    // fail here, while 28 pass as an empty text.
    if (bytes.size() < kNonceSize + kTagSize)
        return std::unexpected(
            internal("Decryption failed: the data is shorter than its authentication tag"));

    const std::size_t cipher_size = bytes.size() - kNonceSize - kTagSize;
    const std::uint8_t* cipher = bytes.data() + kNonceSize;
    // The tag is handed over as writable memory by OpenSSL's interface, so it gets a copy.
    std::array<std::uint8_t, kTagSize> tag{};
    std::copy_n(cipher + cipher_size, kTagSize, tag.begin());

    std::string plain(cipher_size, '\0');
    CipherContext context = new_context();
    int length = 0;
    // The expected tag has to be set before the final step, which does the comparison.
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes.data()) != 1 ||
        EVP_DecryptUpdate(context.get(), bytes_of(plain), &length, cipher, static_cast<int>(cipher_size)) !=
            1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) !=
            1) {
        return std::unexpected(internal("Decryption failed: " + take_openssl_error()));
    }
    // Up to this call plain holds unverified bytes; a wrong key or one changed byte ends here and
    // they are dropped.
    if (EVP_DecryptFinal_ex(context.get(), bytes_of(plain) + length, &length) != 1) {
        // A tag mismatch queues no OpenSSL error of its own.
        ERR_clear_error();
        return std::unexpected(internal("Decryption failed: the authentication tag does not match"));
    }
    if (auto invalid = describe_invalid_utf8(plain))
        return std::unexpected(internal("UTF-8 decode failed: " + *invalid));
    return plain;
}

}  // namespace quirevane::auth
