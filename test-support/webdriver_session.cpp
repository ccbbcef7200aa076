#include "webdriver_session.hpp"

#include <httplib.h>

#include <fstream>

#include "child_process.hpp"
#include "common/base64.hpp"
#include "wait_until.hpp"

namespace quirevane::test_support {

namespace {

using nlohmann::json;

constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";
constexpr auto kDriverStart = std::chrono::seconds(60);

std::string error_text(const json& reply) {
    const json& value = reply.contains("value") ? reply["value"] : reply;
    if (value.is_object() && value.contains("message"))
        return value.value("error", std::string("error")) + ": " + value["message"].get<std::string>();
    return reply.dump();
}

}  // namespace

std::expected<std::unique_ptr<WebDriverSession>, std::string> WebDriverSession::start(
    const std::filesystem::path& program, const std::map<std::string, std::string>& environment) {
    std::unique_ptr<WebDriverSession> session(new WebDriverSession());
    const int port = free_loopback_port();
    session->driver_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"WebKitWebDriver", "--host=127.0.0.1", "--port=" + std::to_string(port)},
        environment);
    session->client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
    session->client_->set_connection_timeout(2);
    session->client_->set_read_timeout(60);
    if (!wait_until(
            [&] {
                auto status = session->client_->Get("/status");
                return status && status->status == 200;
            },
            kDriverStart))
        return std::unexpected("WebKitWebDriver did not answer on port " + std::to_string(port));

    const json capabilities = {
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions", {{"binary", program.string()}, {"args", {"--automation"}}}}}}}}};
    auto created = session->client_->Post("/session", capabilities.dump(), "application/json");
    if (!created) return std::unexpected("no answer from WebKitWebDriver to the new session");
    const json reply = json::parse(created->body, nullptr, false);
    if (created->status != 200 || !reply.is_object())
        return std::unexpected("the session was refused: " + created->body);
    session->session_ = reply["value"]["sessionId"].get<std::string>();
    return session;
}

WebDriverSession::~WebDriverSession() {
    if (client_ && !session_.empty()) client_->Delete("/session/" + session_);
}

std::expected<json, std::string> WebDriverSession::command(const std::string& method, const std::string& path,
                                                           const json& body) {
    const std::string url = "/session/" + session_ + path;
    auto answer = method == "GET"      ? client_->Get(url)
                  : method == "DELETE" ? client_->Delete(url)
                                       : client_->Post(url, body.dump(), "application/json");
    if (!answer) return std::unexpected(method + " " + path + ": no answer from the driver");
    const json reply = json::parse(answer->body, nullptr, false);
    if (answer->status != 200 || !reply.is_object())
        return std::unexpected(method + " " + path + ": " + error_text(reply));
    return reply["value"];
}

bool WebDriverSession::set_script_timeout(std::chrono::seconds timeout) {
    client_->set_read_timeout(2 * timeout);
    return command("POST", "/timeouts", {{"script", std::chrono::milliseconds(timeout).count()}}).has_value();
}

json WebDriverSession::execute(const std::string& script, const json& args) {
    return command("POST", "/execute/sync", {{"script", script}, {"args", args}}).value_or(json());
}

json WebDriverSession::execute_async(const std::string& script, const json& args) {
    return command("POST", "/execute/async", {{"script", script}, {"args", args}}).value_or(json());
}

std::vector<std::string> WebDriverSession::find_all(const std::string& css) {
    std::vector<std::string> ids;
    auto found = command("POST", "/elements", {{"using", "css selector"}, {"value", css}});
    if (!found || !found->is_array()) return ids;
    for (const auto& element : *found) ids.push_back(element[kElementKey].get<std::string>());
    return ids;
}

std::optional<std::string> WebDriverSession::find(const std::string& css) {
    auto ids = find_all(css);
    if (ids.empty()) return std::nullopt;
    return ids.front();
}

bool WebDriverSession::click(const std::string& css) {
    const auto id = find(css);
    return id && command("POST", "/element/" + *id + "/click").has_value();
}

bool WebDriverSession::press_keys(const std::vector<std::string>& held, const std::string& key) {
    json strokes = json::array();
    for (const auto& modifier : held) strokes.push_back({{"type", "keyDown"}, {"value", modifier}});
    strokes.push_back({{"type", "keyDown"}, {"value", key}});
    strokes.push_back({{"type", "keyUp"}, {"value", key}});
    for (auto modifier = held.rbegin(); modifier != held.rend(); ++modifier)
        strokes.push_back({{"type", "keyUp"}, {"value", *modifier}});
    const json actions = {{"actions", {{{"type", "key"}, {"id", "keyboard"}, {"actions", strokes}}}}};
    const bool pressed = command("POST", "/actions", actions).has_value();
    return command("DELETE", "/actions").has_value() && pressed;
}

std::string WebDriverSession::text(const std::string& css) {
    const json value = execute(
        "const element = document.querySelector(arguments[0]); return element ? element.innerText : '';",
        json::array({css}));
    return value.is_string() ? value.get<std::string>() : "";
}

std::string WebDriverSession::title() {
    auto value = command("GET", "/title");
    return value && value->is_string() ? value->get<std::string>() : "";
}

std::expected<void, std::string> WebDriverSession::save_screenshot(const std::filesystem::path& file) {
    // The driver's picture can lag behind the document; two animation frames later it does not.
    const std::string after_two_frames =
        "const done = arguments[arguments.length - 1];"
        "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));";
    if (auto drawn =
            command("POST", "/execute/async", {{"script", after_two_frames}, {"args", json::array()}});
        !drawn)
        return std::unexpected(drawn.error());
    auto value = command("GET", "/screenshot");
    if (!value) return std::unexpected(value.error());
    if (!value->is_string()) return std::unexpected("the screenshot is no text");
    auto png = quirevane::common::decode_base64_strict(value->get<std::string>());
    if (!png) return std::unexpected("the screenshot is no Base64: " + png.error());
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    if (!out) return std::unexpected("cannot write " + file.string());
    return {};
}

}  // namespace quirevane::test_support
