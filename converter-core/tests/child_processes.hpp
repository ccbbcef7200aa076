#pragma once

// The processes this test program started, read from /proc, for the tests of drawing processes.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace converter_core::testing {

struct ChildProcess {
    pid_t pid = 0;
    char state = 0;    // 'R' running, 'S' sleeping, 'Z' ended and not reaped …
    std::string name;  // the program's name, cut to 15 bytes
};

inline std::vector<ChildProcess> child_processes() {
    std::vector<ChildProcess> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid ...: the name may hold spaces, so read after its closing bracket.
        const std::size_t after_name = line.rfind(')');
        const std::size_t before_name = line.find('(');
        if (after_name == std::string::npos || before_name == std::string::npos) continue;
        std::istringstream fields(line.substr(after_name + 1));
        char state = 0;
        long parent = 0;
        if (fields >> state >> parent && parent == ::getpid())
            found.push_back({static_cast<pid_t>(std::stol(entry.path().filename().string())), state,
                             line.substr(before_name + 1, after_name - before_name - 1)});
    }
    return found;
}

}  // namespace converter_core::testing
