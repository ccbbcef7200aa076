// The program's exit codes when start-up cannot go on: nothing opens and the reason is on
// standard error.
#include <gtest/gtest.h>

#include <fstream>

#include "child_process.hpp"
#include "program_under_test.hpp"

namespace quirevane::window_tests {
namespace {

namespace fs = std::filesystem;

TEST(StartupExit, FailuresEndTheProcessWithTheirCode) {
    // One way to spoil the start: prepare() changes the home or the child's environment, and the
    // exit code and a part of standard error must then match.
    struct Case {
        std::string name;
        std::function<void(const TemporaryHome&, std::map<std::string, std::string>&)> prepare;
        int exit_code;
        std::string message;
    };
    const Case cases[] = {
        {"the data folder is a file",
         [](const TemporaryHome& home, auto&) {
             // Only the parent folder is made, so that a plain file can take the path of the app
             // folder itself.
             fs::create_directories(home.data_dir());
             std::ofstream(home.app_files()) << "not a folder";
         },
         1, "Failed to initialize config: "},
        {"the database cannot be created",
         [](const TemporaryHome& home, auto&) {
             write_settings_with_any_port(home);
             // A folder with something in it stands where the database file belongs, so no file
             // can be opened or created there.
             fs::create_directories(home.app_files() / "quirevane.db" / "in-the-way");
         },
         1, "Failed to initialize database manager: "},
        {"no display",
         [](const TemporaryHome& home, auto& environment) {
             write_settings_with_any_port(home);
             environment.erase("DISPLAY");
             environment.erase("WAYLAND_DISPLAY");
         },
         101, "error while running application: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home for each case keeps the obstacle of one from reaching the next.
        TemporaryHome home;
        auto environment = home.environment();
        c.prepare(home, environment);
        auto run = test_support::run_to_end({program_path().string()}, environment, 30);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.standard_error;
        // Only the fixed start of the message is looked for; the reason after the colon may vary
        // with the system.
        EXPECT_NE(run.standard_error.find(c.message), std::string::npos) << run.standard_error;
    }
}

}  // namespace
}  // namespace quirevane::window_tests
