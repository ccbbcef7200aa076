#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/shell_context.hpp"

namespace quirevane {

// A window opened at run time: label, page of the embedded front end, size and switches.
using WindowOpening = shell::WindowConfig;

// A width and a height in physical pixels.
struct PixelSize {
    int width = 0;
    int height = 0;
};

// A window's place and size with its frame, in physical pixels.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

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

    // The window's size with its frame, the size of the monitor it is on, and a move to a position
    // on that monitor, all in physical pixels. Window operations that cannot place windows fail.
    virtual std::expected<PixelSize, std::string> outer_size(std::string_view) {
        return std::unexpected(std::string("window sizes are not known here"));
    }
    virtual std::expected<PixelRect, std::string> outer_frame(std::string_view) {
        return std::unexpected(std::string("window places are not known here"));
    }
    virtual std::expected<PixelSize, std::string> monitor_size(std::string_view) {
        return std::unexpected(std::string("monitor sizes are not known here"));
    }
    virtual std::expected<void, std::string> move_window(std::string_view, int, int) {
        return std::unexpected(std::string("windows cannot be moved here"));
    }
};

}  // namespace quirevane
