#pragma once

#include <string_view>

namespace quirevane::shell {

// True when `text` matches `pattern`, in which "*" stands for any run of characters.
bool matches_glob(std::string_view pattern, std::string_view text);

}  // namespace quirevane::shell
