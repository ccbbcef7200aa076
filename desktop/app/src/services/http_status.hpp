#pragma once

#include <string>

namespace quirevane::services {

// "404 Not Found": the three-digit code, a blank and the standard reason phrase, or
// "<unknown status code>" for a code without one.
std::string status_line_text(long status);

}  // namespace quirevane::services
