#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "program_under_test.hpp"
#include "wait_until.hpp"

namespace quirevane::test_support {
class WebDriverSession;
}

namespace quirevane::e2e_tests {

// The driver and the polling every end-to-end test uses.
using test_support::wait_until;
using test_support::WebDriverSession;

// What the program will use in a prepared home.
struct ProgramHome {
    int http_port = 0;                    // the bridge's port from settings.json
    std::filesystem::path output_folder;  // where books are written
};

// Writes config.toml (the built-in text with its service addresses moved to `service_address`, by
// default a closed loopback port, so nothing leaves the machine, and its scratch folder inside the
// home) and settings.json (a free bridge port, an output folder inside the home, no file manager
// after a conversion).
ProgramHome prepare_program_home(const window_tests::TemporaryHome& home,
                                 std::optional<std::string> service_address = std::nullopt);

// The folder for the screenshots of the end-to-end run: $QUIREVANE_E2E_ARTIFACTS, else a folder in
// the temporary folder.
std::filesystem::path artifact_folder();

// Waits until the main window's shell is up: the start-up overlay is gone, so its listeners for
// the bridge's hand-overs are registered.
bool wait_for_shell(WebDriverSession& page, std::chrono::milliseconds timeout);

// Starts `program` with --automation in `home` (prepared beforehand) through WebKitWebDriver and
// waits until its main window's shell is up; the error says which step failed.
std::expected<std::unique_ptr<WebDriverSession>, std::string> start_program(
    const window_tests::TemporaryHome& home,
    const std::filesystem::path& program = window_tests::program_path());

// The same, and also waits until the bridge answers on the port of the prepared home.
std::expected<std::unique_ptr<WebDriverSession>, std::string> start_program(
    const window_tests::TemporaryHome& home, const ProgramHome& prepared);

// Waits until the bridge answers GET /health with 200.
bool wait_for_bridge(int port, std::chrono::milliseconds timeout);

}  // namespace quirevane::e2e_tests
