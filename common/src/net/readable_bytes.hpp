#pragma once

// The bytes of an undeclared page that a reader sees, for guessing their encoding.

#include <string>
#include <string_view>

namespace quirevane::common {

// The text between a page's tags, each tag and comment left as one space, the contents of
// scripts and styles left out: statistics over these bytes weigh the page's words, not the
// markup and code around them. Character references are kept as written.
std::string readable_bytes(std::string_view page);

}  // namespace quirevane::common
