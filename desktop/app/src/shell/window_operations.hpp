#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quirevane {

// A window opened at run time. Its page is one of the embedded front end, always served under
// the program's own scheme.
struct WindowOpening {
    std::string label;
    std::string page;  // path inside the embedded front end, for example "formula-renderer.html"
    std::string title;
    int width = 800;  // inner size in logical pixels
    int height = 600;
    bool centered = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool closable = true;
    bool resizable = true;
    bool minimizable = true;
    bool maximizable = true;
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
};

}  // namespace quirevane
