#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scratch_folder.hpp"

// Starting the built program (or its WebDriver) in a temporary home, for the real-window tests.
namespace quirevane::window_tests {

// A fresh HOME with every XDG folder inside it, removed at the end.
class TemporaryHome {
public:
    TemporaryHome() = default;
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path data_dir() const { return root() / ".local" / "share"; }
    std::filesystem::path app_files() const { return data_dir() / "Mossfell"; }
    // The environment of a child: this process's, with HOME and XDG_* pointing here.
    std::map<std::string, std::string> environment() const;

private:
    test_support::ScratchFolder root_{"quirevane-window-test"};
};

// The settings file with the defaults except an HTTP port chosen by the system, so several runs
// never compete for one port.
void write_settings_with_any_port(const TemporaryHome& home);

struct ProgramRun {
    int exit_code = -1;
    std::string standard_error;
};

// Runs a program to its end (killed after `timeout_seconds`).
ProgramRun run_to_end(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& environment, int timeout_seconds);

// A child process that is killed (with its process group) when this goes.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }

private:
    int pid_ = -1;
};

// A free loopback port at the time of asking.
int free_loopback_port();

// The built program, from QUIREVANE_PROGRAM.
std::filesystem::path program_path();

}  // namespace quirevane::window_tests
