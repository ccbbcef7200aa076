#pragma once

#include <string>

namespace quirevane::shell {

// The script the shell injects into its own pages before they run (page_script.js, embedded when
// the program is built), with the window's label in place.
std::string page_script(const std::string& window_label);

// The page-side function the shell calls with the event messages (JSON texts) queued for the page,
// handed over in their order.
inline constexpr const char* page_event_delivery =
    "for (const message of Object.values(messages)) window.__quirevaneDeliver(message);";

}  // namespace quirevane::shell
