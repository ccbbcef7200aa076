#pragma once

#include <chrono>
#include <string>

namespace quirevane::e2e_tests {

// Answers the program's native (GTK) dialog whose title is `title` (an extended regular expression
// of xdotool's) by focusing it and pressing `keys` (xdotool's key names, for example "alt+o" for
// the "_OK" button) under the virtual X server. False when no such dialog showed within `timeout`.
bool answer_native_dialog(const std::string& title, const std::string& keys,
                          std::chrono::milliseconds timeout);

// True when the program shows a native dialog whose title is `title` right now.
bool native_dialog_showing(const std::string& title);

}  // namespace quirevane::e2e_tests
