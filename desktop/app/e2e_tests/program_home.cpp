/*
 * Prepares a home folder for the real program, starts the program in it and waits until it can be
 * driven. `prepare_program_home` must run first, because the program finds its service addresses,
 * port and output folder in the two files written there. Starting then goes in stages: the
 * WebDriver session, the window's shell and, in the overload that takes a `ProgramHome`, the
 * bridge on the prepared port. A stage that fails ends the start with its own error text.
 */
#include "program_home.hpp"

#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "child_process.hpp"
#include "infrastructure/config.hpp"
#include "webdriver_session.hpp"

namespace quirevane::e2e_tests {

namespace fs = std::filesystem;

ProgramHome prepare_program_home(const window_tests::TemporaryHome& home,
                                 std::optional<std::string> service_address) {
    ProgramHome prepared{.http_port = test_support::free_loopback_port(),
                         .output_folder = home.path() / "Books"};
    fs::create_directories(home.app_files());
    fs::create_directories(prepared.output_folder);

    const std::string service =
        "\"" +
        service_address.value_or("http://127.0.0.1:" + std::to_string(test_support::free_loopback_port()));
    std::string config = std::regex_replace(std::string(infrastructure::DEFAULT_CONFIG_TOML),
                                            std::regex("\"https://[^\"/]+"), service);
    // Scratch folders of conversions inside the home, not in the working folder of the run.
    config = std::regex_replace(config, std::regex("temp_dir = \"[^\"]*\""),
                                "temp_dir = " + nlohmann::json((home.path() / "scratch").string()).dump());
    // The unnamed stream closes at the end of the statement, so the text is in the file before the
    // program can be started.
    std::ofstream(home.app_files() / "config.toml") << config;

    const nlohmann::ordered_json settings = {{"http_port", prepared.http_port},
                                             {"default_author", "Quirevane User"},
                                             {"output_format", "epub"},
                                             {"kindle_email", nullptr},
                                             {"sender_email", nullptr},
                                             {"auto_send_to_kindle", false},
                                             {"output_directory", prepared.output_folder.string()},
                                             {"open_folder_after_conversion", false},
                                             {"keep_temp_files", false},
                                             {"network_timeout", 60},
                                             {"enable_image_optimization", true},
                                             {"enable_debug_mode", false}};
    std::ofstream(home.app_files() / "settings.json") << settings.dump(2);
    return prepared;
}

fs::path artifact_folder() {
    const char* folder = std::getenv("QUIREVANE_E2E_ARTIFACTS");
    return folder ? fs::path(folder) : fs::temp_directory_path() / "quirevane-e2e";
}

bool wait_for_shell(WebDriverSession& page, std::chrono::milliseconds timeout) {
    // Both signs are needed: the navigation has its five buttons and the start-up text is gone. A
    // script result other than true keeps the polling going.
    return wait_until(
        [&] {
            return page.execute(
                       "return document.querySelectorAll('button.nav-item').length === 5 && "
                       "!document.body.innerText.includes('Initializing...');") == true;
        },
        timeout);
}

std::expected<std::unique_ptr<WebDriverSession>, std::string> start_program(
    const window_tests::TemporaryHome& home, const fs::path& program) {
    using namespace std::chrono_literals;
    auto started = WebDriverSession::start(program, home.environment());
    if (!started) return std::unexpected(std::move(started.error()));
    // The title is read while the session is still alive; returning the error then destroys the
    // session.
    if (!wait_for_shell(**started, 60s))
        return std::unexpected("the main window's shell never came up; title: " + (*started)->title());
    return std::move(*started);
}

std::expected<std::unique_ptr<WebDriverSession>, std::string> start_program(
    const window_tests::TemporaryHome& home, const ProgramHome& prepared) {
    using namespace std::chrono_literals;
    auto started = start_program(home);
    // The shell is awaited before the bridge, each with its own 60 seconds. An error from the
    // first start skips this wait and is passed on unchanged.
    if (started && !wait_for_bridge(prepared.http_port, 60s))
        return std::unexpected("no bridge on port " + std::to_string(prepared.http_port));
    return started;
}

bool wait_for_bridge(int port, std::chrono::milliseconds timeout) {
    httplib::Client bridge("127.0.0.1", port);
    // A short connection timeout keeps a single attempt from using up the time meant for many.
    bridge.set_connection_timeout(1);
    return wait_until(
        [&] {
            auto answer = bridge.Get("/health");
            // The result is empty when no connection came about, so it is tested before its status
            // is read.
            return answer && answer->status == 200;
        },
        timeout);
}

}  // namespace quirevane::e2e_tests
