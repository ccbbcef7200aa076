#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

// The three e-mail commands over the key store. Each opens the store afresh; failures are the
// command's text: "Failed to init key manager: {}" when the store cannot be opened, else the
// command's own wording, around the error's display.
namespace quirevane::auth {

// Seals the address unchanged into the record; the salt stays. "Failed to store email: {}".
std::expected<void, std::string> store_email(std::string_view email);

// The stored address, or nothing; never writes the record. "Failed to get email: {}".
std::expected<std::optional<std::string>, std::string> get_stored_email();

// Writes the record without an address, even when none was stored. A record that cannot be
// opened (damaged, or sealed under another key) is replaced by a new one, so clearing always
// makes the store usable again. "Failed to clear email: {}".
std::expected<void, std::string> clear_stored_email();

}  // namespace quirevane::auth
