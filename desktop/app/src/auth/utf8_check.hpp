#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quirevane::auth {

// Nothing for valid UTF-8; otherwise where the first invalid sequence begins, as
// "invalid utf-8 sequence at byte {}".
std::optional<std::string> describe_invalid_utf8(std::string_view text);

}  // namespace quirevane::auth
