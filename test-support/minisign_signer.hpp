#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quirevane::test_support {

// A fresh Ed25519 key pair that writes minisign public-key and signature files, so tests sign
// packages with the program's trusted key or another one.
class MinisignSigner {
public:
    MinisignSigner();

    // The public-key file's text and the same as standard Base64 (as the application carries it).
    std::string public_key_file() const;
    std::string public_key_base64() const;

    // A signature file over `message`: the pre-hashed form (BLAKE2b-512, minisign's default) or
    // the legacy one. `trusted_comment` is signed with the signature.
    std::string signature_file(std::string_view message, bool prehashed = true,
                               std::string_view trusted_comment = "timestamp:0") const;
    std::string signature_base64(std::string_view message, bool prehashed = true) const;

private:
    struct FreeKey {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::string sign(std::string_view message) const;

    std::unique_ptr<EVP_PKEY, FreeKey> key_;
    std::array<std::uint8_t, 8> key_id_{};
    std::array<std::uint8_t, 32> public_key_{};
};

}  // namespace quirevane::test_support
