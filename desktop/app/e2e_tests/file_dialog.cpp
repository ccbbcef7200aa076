#include "file_dialog.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "child_process.hpp"
#include "chooser_location.hpp"
#include "program_under_test.hpp"
#include "wait_until.hpp"

namespace quirevane::e2e_tests {

namespace {

struct PipeCloser {
    void operator()(FILE* pipe) const { pclose(pipe); }
};

// What xdotool writes to its standard output for `arguments` (trusted, test-made words).
std::string xdotool_output(const std::string& arguments) {
    std::unique_ptr<FILE, PipeCloser> pipe(popen(("xdotool " + arguments + " 2>/dev/null").c_str(), "r"));
    if (!pipe) return {};
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
    return output;
}

// The visible window named exactly "quirevane" (xdotool's own search ignores letter case, and the
// main window is "Quirevane").
std::optional<std::string> dialog_window() {
    std::istringstream windows(xdotool_output("search --onlyvisible --name '^quirevane$'"));
    for (std::string id; windows >> id;)
        if (xdotool_output("getwindowname " + id) == "quirevane\n") return id;
    return std::nullopt;
}

}  // namespace

std::expected<void, std::string> answer_open_dialog(const std::filesystem::path& file,
                                                    const std::map<std::string, std::string>& environment) {
    const std::string path = file.string();
    if (!path.starts_with("/")) return std::unexpected("the path must be absolute: " + path);
    std::optional<std::string> dialog;
    if (!test_support::wait_until([&] { return (dialog = dialog_window()).has_value(); },
                                  std::chrono::seconds(45)))
        return std::unexpected("no file chooser appeared");
    // Each xdotool run is one command: "type" takes every word after it as text.
    const auto step = [&](std::vector<std::string> arguments) -> std::expected<void, std::string> {
        arguments.insert(arguments.begin(), "xdotool");
        const auto run = test_support::run_to_end(arguments, environment, 20);
        if (run.exit_code != 0)
            return std::unexpected(arguments[1] + " ended with " + std::to_string(run.exit_code) + ": " +
                                   run.standard_error);
        return {};
    };
    // The location entry opens on the first "/" and takes the rest only once it is shown; what
    // the entry holds is read from the accessibility tree. Where the text typed does not arrive
    // whole, it is typed again over whatever the entry holds.
    using namespace std::chrono_literals;
    const auto entry_holds = [](const std::string& text) {
        return test_support::wait_until([&] { return chooser_location_text() == text; }, 30s);
    };
    if (auto focused = step({"windowfocus", "--sync", *dialog}); !focused) return focused;
    if (auto opened = step({"type", "--delay", "60", "/"}); !opened) return opened;
    if (!entry_holds("/")) return std::unexpected("the file chooser's location entry did not open on \"/\"");
    std::string typed_path = path.substr(1);
    constexpr int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (auto typed = step({"type", "--delay", "20", typed_path}); !typed) return typed;
        if (entry_holds(path)) {
            if (auto pressed = step({"key", "Return"}); !pressed) return pressed;
            if (test_support::wait_until([] { return !dialog_window().has_value(); }, 30s)) return {};
        }
        if (auto focused = step({"windowfocus", "--sync", *dialog}); !focused) return focused;
        if (auto selected = step({"key", "ctrl+l", "ctrl+a"}); !selected) return selected;
        typed_path = path;
    }
    return std::unexpected("the file chooser did not take " + path + " in " + std::to_string(attempts) +
                           " attempts; its entry holds \"" + chooser_location_text().value_or("") + "\"");
}

}  // namespace quirevane::e2e_tests
