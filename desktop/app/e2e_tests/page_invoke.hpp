#pragma once

#include <chrono>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace quirevane::test_support {
class WebDriverSession;
}

namespace quirevane::e2e_tests {

using test_support::WebDriverSession;

// Invokes `command` with `arguments` through the page's `window.quirevane.invoke` and waits for its
// answer by polling, so a command may run longer than the driver's script timeout. The answer's
// value, or the command's error text ("no answer" when `timeout` passed first).
std::expected<nlohmann::json, std::string> invoke_in_page(WebDriverSession& page, const std::string& command,
                                                          const nlohmann::json& arguments,
                                                          std::chrono::milliseconds timeout);

}  // namespace quirevane::e2e_tests
