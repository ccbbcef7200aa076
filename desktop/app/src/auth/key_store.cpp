/*
 * Keeps one encrypted record on disk together with the key that opens it. open_key_manager comes
 * first: it prepares the folder, finds or creates the key and returns the path and the key for the
 * later calls. Loading reads the file, decrypts it and parses the record, or starts a new one when
 * there is no file; saving goes the opposite way. Each failure is passed up at once, so a damaged
 * or unreadable store is reported and not taken for an empty one.
 */
#include "auth/key_store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "auth/secure_random.hpp"
#include "auth/utf8_check.hpp"
#include "common/file_io.hpp"
#include "infrastructure/platform.hpp"
#include "records/json/json_io.hpp"

namespace quirevane::auth {

namespace fs = std::filesystem;
using infrastructure::AppErrorKind;

namespace {

constexpr std::string_view kFolderName = "quirevane";
constexpr fs::perms owner_only = fs::perms::owner_read | fs::perms::owner_write;

AppError internal(std::string detail) {
    return {AppErrorKind::Internal, std::move(detail)};
}

bool does_not_exist(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory;
}

std::expected<fs::path, AppError> make_store_folder() {
    const auto config_dir = infrastructure::platform::user_config_dir();
    if (!config_dir) return std::unexpected(internal("Could not determine config directory"));
    const auto failed = [](const std::error_code& error) {
        return std::unexpected(internal("Failed to create config directory: " + error.message()));
    };
    std::error_code error;
    // The shared configuration folder is made with default permissions; the store's own folder
    // below gets an owner-only mode.
    fs::create_directories(*config_dir, error);
    if (error) return failed(error);
    const fs::path folder = *config_dir / kFolderName;
    // EEXIST is the normal case after the first run, but a plain file of that name gives it too,
    // so the check below still has to confirm a folder.
    if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return failed({errno, std::generic_category()});
    if (!fs::is_directory(folder, error))
        return failed(error ? error : make_error_code(std::errc::not_a_directory));
    return folder;
}

std::expected<StoreKey, AppError> key_from_bytes(const std::string& bytes) {
    // Checked before the copy, which would otherwise write past the fixed array or leave its end
    // zero: a key file with one byte too many is refused, not cut.
    if (bytes.size() != StoreKey{}.size()) return std::unexpected(internal("Invalid encryption key length"));
    StoreKey key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

std::expected<StoreKey, AppError> find_or_make_key(const fs::path& key_path) {
    auto existing = quirevane::common::read_whole_file(key_path);
    if (existing) return key_from_bytes(*existing);
    // A key that exists but cannot be read stops here, because data sealed under it would not open
    // with a new one.
    if (!does_not_exist(existing.error()))
        return std::unexpected(internal("Failed to read encryption key: " + existing.error().message()));

    auto key = generate_random_key();
    if (!key) return std::unexpected(internal("Failed to save encryption key: " + key.error().detail));
    const std::string_view bytes(reinterpret_cast<const char*>(key->data()), key->size());
    if (auto created = quirevane::common::create_file_exclusively(key_path, bytes, owner_only); !created) {
        // Another call made the key first: that one holds.
        if (created.error() == std::errc::file_exists) {
            // The key drawn above is dropped for the one on disk; sealing with it would produce
            // data that no later call could open.
            auto theirs = quirevane::common::read_whole_file(key_path);
            if (!theirs)
                return std::unexpected(
                    internal("Failed to read encryption key: " + theirs.error().message()));
            return key_from_bytes(*theirs);
        }
        return std::unexpected(internal("Failed to save encryption key: " + created.error().message()));
    }
    return key;
}

}  // namespace

std::expected<StoreKey, AppError> generate_random_key() {
    StoreKey key{};
    if (auto drawn = fill_secure_random(key); !drawn) return std::unexpected(std::move(drawn.error()));
    return key;
}

std::expected<KeyManager, AppError> open_key_manager() {
    auto folder = make_store_folder();
    if (!folder) return std::unexpected(std::move(folder.error()));
    auto key = find_or_make_key(*folder / "key.dat");
    if (!key) return std::unexpected(std::move(key.error()));
    return KeyManager{.storage_path = *folder / "secure_keys.dat", .key = *key};
}

std::expected<std::optional<std::string>, AppError> read_key_storage_file(const KeyManager& manager) {
    auto text = quirevane::common::read_whole_file(manager.storage_path);
    if (text) return std::optional<std::string>(std::move(*text));
    // Only a missing file means a new store; any other failure must not lead to overwriting it.
    if (does_not_exist(text.error())) return std::optional<std::string>{};
    return std::unexpected(internal("Failed to read key storage: " + text.error().message()));
}

std::expected<records::SecureKeyStorage, AppError> open_key_storage(std::string_view sealed,
                                                                    const StoreKey& key) {
    // Tested before decoding, so a file that is not text gets its own message instead of a Base64
    // error.
    if (auto invalid = describe_invalid_utf8(sealed))
        return std::unexpected(internal("Invalid storage data encoding: " + *invalid));
    auto plain = decrypt_value(sealed, key);
    if (!plain) return std::unexpected(std::move(plain.error()));
    auto storage = records::read_from_text<records::SecureKeyStorage>(*plain);
    if (!storage) return std::unexpected(internal("Failed to parse key storage: " + storage.error()));
    return std::move(*storage);
}

// Each call draws another salt, so two loads of a missing store without a save in between give
// different records.
std::expected<records::SecureKeyStorage, AppError> new_key_storage() {
    auto salt = generate_random_key();
    if (!salt) return std::unexpected(std::move(salt.error()));
    return records::SecureKeyStorage{.encrypted_email = std::nullopt, .key_salt = *salt};
}

std::expected<records::SecureKeyStorage, AppError> load_key_storage(const KeyManager& manager) {
    auto text = read_key_storage_file(manager);
    if (!text) return std::unexpected(std::move(text.error()));
    // Only an absent file leads to a new record; an existing empty one holds an empty string and
    // goes on to open_key_storage.
    if (!*text) return new_key_storage();
    return open_key_storage(**text, manager.key);
}

std::expected<void, AppError> save_key_storage(const KeyManager& manager,
                                               const records::SecureKeyStorage& storage) {
    // Sealing finishes before the file is touched, so a failure here leaves the stored record as
    // it was.
    auto sealed = encrypt_value(records::write_compact(storage), manager.key);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    if (auto written = quirevane::common::write_file_atomically(manager.storage_path, *sealed, owner_only);
        !written) {
        return std::unexpected(internal("Failed to write key storage: " + written.error().message()));
    }
    return {};
}

}  // namespace quirevane::auth
