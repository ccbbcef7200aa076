#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/shell_context.hpp"

namespace quirevane {

// A window opened at run time: label, page of the embedded front end, size and switches.
using WindowOpening = shell::WindowConfig;

// What commands need of the windows, by label. The window shell implements it; each call is
// carried out on the main thread and gives the shell's error text on failure.
class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    virtual std::expected<void, std::string> show(std::string_view label) = 0;
    virtual std::expected<void, std::string> unminimize(std::string_view label) = 0;
    virtual std::expected<void, std::string> focus(std::string_view label) = 0;
    virtual std::expected<void, std::string> set_always_on_top(std::string_view label, bool on_top) = 0;

    // Fails when a window with the label is open already.
    virtual std::expected<void, std::string> open_window(const WindowOpening& opening) = 0;
    virtual bool has_window(std::string_view label) = 0;
    // Closes the window with the label; fails when there is none.
    virtual std::expected<void, std::string> close_window(std::string_view label) = 0;
};

}  // namespace quirevane
