#pragma once

// Addresses as they may appear in logs: without their user name and password, and the query
// string of a signed address (one carrying a signature, credential or token parameter) replaced
// by "[redacted]"; other addresses stay as they are.

#include <string>
#include <string_view>

namespace converter_core {

std::string loggable_url(std::string_view url);

// `text` with every occurrence of `url` replaced by its loggable form.
std::string loggable_text(std::string_view text, std::string_view url);

}  // namespace converter_core
