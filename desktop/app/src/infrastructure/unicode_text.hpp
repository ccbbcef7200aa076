#pragma once

#include <string_view>

namespace quirevane::infrastructure {

// Valid UTF-8 text without the Unicode white space at both ends.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace quirevane::infrastructure
