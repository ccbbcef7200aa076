#pragma once

// The reserved top-level names "example" and "invalid" never resolve: an address on one of them
// is the placeholder of a build or configuration that names no real server, so nothing is sent
// to it and the user is told so instead.

#include <string_view>

namespace quirevane::common {

// True when the address (scheme://host[:port]/...) names a host under "example" or "invalid",
// in any letter case, with or without a final dot.
bool names_placeholder_host(std::string_view address);

}  // namespace quirevane::common
