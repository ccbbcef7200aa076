#pragma once

#include <string>
#include <vector>

namespace quirevane::shell {

// A permission set granted to windows, as the application context declares it.
struct Capability {
    std::string identifier;
    std::string description;
    std::vector<std::string> windows;      // window-label patterns
    bool local = true;                     // granted to the program's own pages
    std::vector<std::string> permissions;  // references "module:name", in order
};

}  // namespace quirevane::shell
