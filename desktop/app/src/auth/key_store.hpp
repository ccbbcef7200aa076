#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "auth/sealing.hpp"
#include "infrastructure/app_error.hpp"
#include "records/key_store.hpp"

// The e-mail key store: `key.dat` (the 32-byte store key) and `secure_keys.dat` (the sealed
// record, one line of Base64) in the folder "quirevane" of the per-user configuration folder. The
// key lives beside the data, so the address is obscured, not protected against someone who can
// read the user's files. Every failure is Internal with the detail named below.
namespace quirevane::auth {

using infrastructure::AppError;

// The open store during one command call.
struct KeyManager {
    std::filesystem::path storage_path;  // secure_keys.dat
    StoreKey key;
};

// 32 bytes from the secure generator, for the store key and for a new record's salt.
std::expected<StoreKey, AppError> generate_random_key();

// Finds or makes the folder (0700) and the key (0600, created once and never replaced; only a key
// file that does not exist counts as missing). Fails with "Could not determine config directory",
// "Failed to create config directory: {}", "Failed to save encryption key: {}",
// "Failed to read encryption key: {}" or "Invalid encryption key length".
std::expected<KeyManager, AppError> open_key_manager();

// The record: read and opened, or a new one (nothing written) when the file does not exist.
// Fails with "Failed to read key storage: {}", "Invalid storage data encoding: {}", the errors
// of decrypt_value, or "Failed to parse key storage: {}".
std::expected<records::SecureKeyStorage, AppError> load_key_storage(const KeyManager& manager);

// The two steps of load_key_storage. The file's whole text, or nothing when it does not exist:
std::expected<std::optional<std::string>, AppError> read_key_storage_file(const KeyManager& manager);
// and that text opened into the record:
std::expected<records::SecureKeyStorage, AppError> open_key_storage(std::string_view sealed,
                                                                    const StoreKey& key);

// A record without an address and with a fresh salt.
std::expected<records::SecureKeyStorage, AppError> new_key_storage();

// Seals the record and replaces the file atomically (0600). Fails with the errors of
// encrypt_value or "Failed to write key storage: {}".
std::expected<void, AppError> save_key_storage(const KeyManager& manager,
                                               const records::SecureKeyStorage& storage);

}  // namespace quirevane::auth
