#pragma once

#include <string>

namespace quirevane::shell {

// The script the shell injects into its own pages before they run: it defines window.quirevane
// (commands, events, the current window, dialogs, opener, paths, files, process) over the
// "quirevane" script message handler. Documented in page_api.md.
std::string page_script(const std::string& window_label);

// The page-side function the shell calls with one event message (JSON text).
inline constexpr const char* page_event_delivery = "window.__quirevaneDeliver(message)";

}  // namespace quirevane::shell
