#include "native_dialog.hpp"

#include <cstdlib>
#include <map>

#include "child_process.hpp"
#include "program_under_test.hpp"
#include "wait_until.hpp"

namespace quirevane::e2e_tests {

namespace {

// What xdotool needs to reach the virtual X server.
std::map<std::string, std::string> display_environment() {
    std::map<std::string, std::string> environment;
    for (const char* name : {"DISPLAY", "XAUTHORITY", "PATH"})
        if (const char* value = std::getenv(name)) environment[name] = value;
    return environment;
}

}  // namespace

bool answer_native_dialog(const std::string& title, const std::string& keys,
                          std::chrono::milliseconds timeout) {
    const auto environment = display_environment();
    return test_support::wait_until(
        [&] {
            // Exits 1 while no window has the title; otherwise focuses the first and types there.
            return test_support::run_to_end({"xdotool", "search", "--name", "^" + title + "$", "windowfocus",
                                             "--sync", "%1", "key", "--clearmodifiers", keys},
                                            environment, 10)
                       .exit_code == 0;
        },
        timeout);
}

bool native_dialog_showing(const std::string& title) {
    // xdotool exits 1 while no window has the title.
    return test_support::run_to_end({"xdotool", "search", "--name", "^" + title + "$"}, display_environment(),
                                    10)
               .exit_code == 0;
}

}  // namespace quirevane::e2e_tests
