#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
class Client;
}

// Driving the real program through WebKitWebDriver: one driver process on a loopback port and one
// session that starts the program with --automation.
namespace quirevane::test_support {

class ChildProcess;

class WebDriverSession {
public:
    // Starts the driver with `environment` and opens a session on `program`; the error says which
    // step failed.
    static std::expected<std::unique_ptr<WebDriverSession>, std::string> start(
        const std::filesystem::path& program, const std::map<std::string, std::string>& environment);
    ~WebDriverSession();
    WebDriverSession(const WebDriverSession&) = delete;
    WebDriverSession& operator=(const WebDriverSession&) = delete;

    // How long a page script may run (the driver's default is 30 s); the reply is waited for as
    // long again. False when the driver refused it.
    bool set_script_timeout(std::chrono::seconds timeout);
    // The value of a synchronous page script, which sees `args` as `arguments` (null when the call
    // failed).
    nlohmann::json execute(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
    // The value an asynchronous page script passes to its last argument, the callback (null when the
    // call failed).
    nlohmann::json execute_async(const std::string& script,
                                 const nlohmann::json& args = nlohmann::json::array());
    // Ids of the elements matching a CSS selector, in document order.
    std::vector<std::string> find_all(const std::string& css);
    std::optional<std::string> find(const std::string& css);
    // Clicks the first element matching `css` the way a user does; false when there is none or the
    // driver refused the click.
    bool click(const std::string& css);
    // Presses `key` while the `held` keys are down, as a keyboard does, through the session's key
    // actions, and lets every key go again. Keys are WebDriver key values: "\uE004" is Tab,
    // "\uE008" Shift. False when the driver refused them.
    bool press_keys(const std::vector<std::string>& held, const std::string& key);
    // The rendered text (innerText) of the first element matching `css`, empty when there is none.
    // Read by a script: the driver's own element text is empty for text cut with an ellipsis.
    std::string text(const std::string& css);
    std::string title();
    // Writes a PNG of the window's page to `file`, once the page has drawn its current state.
    std::expected<void, std::string> save_screenshot(const std::filesystem::path& file);

private:
    WebDriverSession() = default;
    // One command of the session; the reply's "value", or the driver's error text.
    std::expected<nlohmann::json, std::string> command(const std::string& method, const std::string& path,
                                                       const nlohmann::json& body = nlohmann::json::object());

    std::unique_ptr<ChildProcess> driver_;
    std::unique_ptr<httplib::Client> client_;
    std::string session_;
};

}  // namespace quirevane::test_support
