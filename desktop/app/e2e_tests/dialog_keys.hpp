#pragma once

#include <expected>
#include <string>
#include <vector>

namespace quirevane::test_support {
class WebDriverSession;
}

namespace quirevane::e2e_tests {

// Checks that the keyboard stays inside the dialog matching `dialog_css` that has just opened in
// the real window: it waits until the dialog's first control has the keyboard, then presses Tab
// and Shift+Tab, each twice round, through WebDriver's key actions as the keyboard presses them,
// and expects them to go round `controls` (each named by its accessible label as "label …", or
// else by its text). The error tells every place the keyboard reached and how the page saw the
// keys.
std::expected<void, std::string> keyboard_goes_round(test_support::WebDriverSession& page,
                                                     const std::string& dialog_css,
                                                     const std::vector<std::string>& controls);

}  // namespace quirevane::e2e_tests
