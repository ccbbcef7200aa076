#pragma once

#include <expected>
#include <string>

namespace quirevane::infrastructure {

// A random UUID version 4 in its lowercase hyphenated form (36 characters), from the operating
// system's secure random source; the error is the random source's failure text.
std::expected<std::string, std::string> new_uuid_v4();

}  // namespace quirevane::infrastructure
