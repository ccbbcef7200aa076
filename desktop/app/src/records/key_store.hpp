#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "records/json/record_descriptor.hpp"

namespace quirevane::records {

// The record inside the encrypted key-store file; written compact, read from the decrypted text, object form
// only.
struct SecureKeyStorage {
    std::optional<std::string> encrypted_email;
    std::array<std::uint8_t, 32> key_salt{};

    bool operator==(const SecureKeyStorage&) const = default;
};

template <>
struct RecordDescription<SecureKeyStorage> {
    static constexpr auto descriptor = describe_object_only<SecureKeyStorage>(
        "SecureKeyStorage", optional("encrypted_email", &SecureKeyStorage::encrypted_email),
        required("key_salt", &SecureKeyStorage::key_salt));
};

}  // namespace quirevane::records
