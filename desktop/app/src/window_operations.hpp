#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quirevane {

// What commands need of the windows, by label. The window shell implements it; each call is
// carried out on the main thread and gives the shell's error text on failure.
class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    virtual std::expected<void, std::string> show(std::string_view label) = 0;
    virtual std::expected<void, std::string> unminimize(std::string_view label) = 0;
    virtual std::expected<void, std::string> focus(std::string_view label) = 0;
    virtual std::expected<void, std::string> set_always_on_top(std::string_view label, bool on_top) = 0;
};

}  // namespace quirevane
