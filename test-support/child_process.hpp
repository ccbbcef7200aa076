#pragma once

#include <map>
#include <string>
#include <vector>

// Other programs started by a test (the built program, WebKitWebDriver, xdotool), each leading a
// process group of its own, with an environment of the test's choosing.
namespace quirevane::test_support {

struct ProgramRun {
    int exit_code = -1;
    std::string standard_error;
};

// Runs a program (looked up in PATH) to its end (killed after `timeout_seconds`).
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

// A loopback port nothing holds at the time of asking, for a program that binds it later. It lies
// below the system's range of ephemeral ports, from which the local end of every outgoing
// connection and every bind to port 0 (of this or any test running beside) is taken, so none of
// those can take it in the meantime.
int free_loopback_port();

}  // namespace quirevane::test_support
