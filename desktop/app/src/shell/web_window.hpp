#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

namespace quirevane::shell {

class WindowShell;

// One labelled window and its web view; the GTK widgets belong to the window's toplevel.
struct WebWindow {
    std::string label;
    WindowShell* shell = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // Counts the pages the view has committed; a reply goes only to the page that asked.
    std::uint64_t page = 0;

    // True while the view shows a page of the program's own front end.
    bool shows_own_page() const;
};

}  // namespace quirevane::shell
