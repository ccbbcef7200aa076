#pragma once

#include <string>

namespace quirevane::records::testing {

// An error text read from JSON text without its " at line {} column {}" (checked where positions are the
// point).
inline std::string without_position(const std::string& error) {
    return error.substr(0, error.rfind(" at line "));
}

}  // namespace quirevane::records::testing
