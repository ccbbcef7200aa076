/*
 * Keeps one e-mail address in the key store, holding nothing in memory between calls. A command
 * opens the key manager, hands it to a helper that works on the record, and puts its own wording
 * around any error. The address is sealed with the store's key before it enters the record, so
 * reading it takes two steps: load the record, then decrypt the field.
 */
#include "auth/stored_email.hpp"

#include "auth/error_display.hpp"
#include "auth/key_store.hpp"

namespace quirevane::auth {

namespace {

constexpr std::string_view kInitFailed = "Failed to init key manager";

std::expected<void, AppError> seal_email_into_store(const KeyManager& manager, std::string_view email) {
    // The existing record is loaded first so that its salt survives; a record that cannot be
    // opened ends the call before anything is written.
    auto storage = load_key_storage(manager);
    if (!storage) return std::unexpected(std::move(storage.error()));
    auto sealed = encrypt_value(email, manager.key);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    storage->encrypted_email = std::move(*sealed);
    return save_key_storage(manager, *storage);
}

std::expected<std::optional<std::string>, AppError> open_stored_email(const KeyManager& manager) {
    auto storage = load_key_storage(manager);
    if (!storage) return std::unexpected(std::move(storage.error()));
    // No address is a success without a value, distinct from a stored empty address, which is
    // sealed text and decrypts to "".
    if (!storage->encrypted_email) return std::optional<std::string>{};
    auto email = decrypt_value(*storage->encrypted_email, manager.key);
    if (!email) return std::unexpected(std::move(email.error()));
    return std::optional<std::string>(std::move(*email));
}

std::expected<void, AppError> empty_store(const KeyManager& manager) {
    // A read error ends the call here and leaves the file alone; only text that was read but
    // cannot be opened is given up below.
    auto text = read_key_storage_file(manager);
    if (!text) return std::unexpected(std::move(text.error()));
    auto storage = *text ? open_key_storage(**text, manager.key) : new_key_storage();
    if (!storage) storage = new_key_storage();
    if (!storage) return std::unexpected(std::move(storage.error()));
    storage->encrypted_email.reset();
    return save_key_storage(manager, *storage);
}

}  // namespace

std::expected<void, std::string> store_email(std::string_view email) {
    auto manager = with_error_text(open_key_manager(), kInitFailed);
    if (!manager) return std::unexpected(std::move(manager.error()));
    return with_error_text(seal_email_into_store(*manager, email), "Failed to store email");
}

std::expected<std::optional<std::string>, std::string> get_stored_email() {
    auto manager = with_error_text(open_key_manager(), kInitFailed);
    if (!manager) return std::unexpected(std::move(manager.error()));
    return with_error_text(open_stored_email(*manager), "Failed to get email");
}

std::expected<void, std::string> clear_stored_email() {
    auto manager = with_error_text(open_key_manager(), kInitFailed);
    if (!manager) return std::unexpected(std::move(manager.error()));
    return with_error_text(empty_store(*manager), "Failed to clear email");
}

}  // namespace quirevane::auth
