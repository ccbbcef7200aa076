/*
 * Makes a random Ed25519 key with a random key id and writes minisign's text formats from them.
 * Raw fields are joined as bytes first and then encoded as one Base64 line. Both kinds of file
 * carry the same key id, which ties a signature to its key. Keys last only as long as the object,
 * so signer and public key must come from the same instance.
 */
#include "minisign_signer.hpp"

#include <openssl/rand.h>

#include <stdexcept>

#include "common/base64.hpp"

namespace quirevane::test_support {

namespace {

// Joins binary fields by length, not as C strings, so zero bytes inside keys or signatures
// survive.
std::string bytes_text(std::string_view prefix, std::span<const std::uint8_t> a, std::string_view b = {}) {
    std::string text(prefix);
    text.append(reinterpret_cast<const char*>(a.data()), a.size());
    text.append(b);
    return text;
}

std::string blake2b_512(std::string_view message) {
    std::array<unsigned char, 64> digest{};
    unsigned int length = 0;
    EVP_Digest(message.data(), message.size(), digest.data(), &length, EVP_blake2b512(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

MinisignSigner::MinisignSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    std::size_t length = public_key_.size();
    if (!key_ || EVP_PKEY_get_raw_public_key(key_.get(), public_key_.data(), &length) != 1 ||
        RAND_bytes(key_id_.data(), static_cast<int>(key_id_.size())) != 1)
        throw std::runtime_error("cannot make a test signing key");
}

// The encoded line holds 2 + 8 + 32 = 42 bytes (tag, key id, key), which gives 56 Base64
// characters. The tag is "Ed" here even when the signatures are pre-hashed.
std::string MinisignSigner::public_key_file() const {
    return "untrusted comment: minisign public key of a test\n" +
           quirevane::common::encode_base64(bytes_text(bytes_text("Ed", key_id_), public_key_)) + "\n";
}

std::string MinisignSigner::public_key_base64() const {
    return quirevane::common::encode_base64(public_key_file());
}

std::string MinisignSigner::sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::array<unsigned char, 64> signature{};
    std::size_t length = signature.size();
    // Ed25519 does its own hashing, so OpenSSL wants no digest here and takes the whole message in
    // one call.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        throw std::runtime_error("cannot sign");
    return std::string(reinterpret_cast<const char*>(signature.data()), signature.size());
}

std::string MinisignSigner::signature_file(std::string_view message, bool prehashed,
                                           std::string_view trusted_comment) const {
    // The tag must agree with what was signed: "ED" for the 64-byte BLAKE2b digest, "Ed" for the
    // message itself.
    const std::string signature = prehashed ? sign(blake2b_512(message)) : sign(message);
    // The second signature covers the 64 raw signature bytes followed by the comment text, without
    // the "trusted comment: " label or the newline. Changing either the signature or the comment
    // therefore breaks it.
    const std::string global = sign(signature + std::string(trusted_comment));
    return "untrusted comment: signature of a test\n" +
           quirevane::common::encode_base64(bytes_text(prehashed ? "ED" : "Ed", key_id_, signature)) + "\n" +
           "trusted comment: " + std::string(trusted_comment) + "\n" +
           quirevane::common::encode_base64(global) + "\n";
}

std::string MinisignSigner::signature_base64(std::string_view message, bool prehashed) const {
    return quirevane::common::encode_base64(signature_file(message, prehashed));
}

}  // namespace quirevane::test_support
