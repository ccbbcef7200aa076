#pragma once

#include <string>
#include <string_view>

namespace quirevane::common {

// The standard reason phrase of an HTTP status code ("Not Found"), or "<unknown status code>".
std::string_view reason_phrase(long status);

// The code, a blank and its reason phrase: "404 Not Found".
std::string status_with_reason(long status);

}  // namespace quirevane::common
