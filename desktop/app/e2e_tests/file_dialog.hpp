#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>

namespace quirevane::e2e_tests {

// Answers the program's open dialog (GTK's own file chooser, named after the program when the page
// gives it no title) the way a user does, through the X server with xdotool: waits for the dialog,
// focuses it, types `file` (its leading "/" opens the location entry), waits until the entry holds
// it and presses Return. Needs DISPLAY in `environment` and the session's accessibility bus; the
// error says what xdotool reported or what the entry held.
std::expected<void, std::string> answer_open_dialog(const std::filesystem::path& file,
                                                    const std::map<std::string, std::string>& environment);

}  // namespace quirevane::e2e_tests
