#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quirevane::e2e_tests {

// The value of a "Name:   1234 kB" line of /proc/<pid>/status, in kB; none when the process or
// the line is not there.
std::optional<long> status_kb(int pid, const std::string& name);

// The program started from `program` in the home `home`: its executable, and HOME in its
// environment.
std::optional<int> program_process(const std::filesystem::path& program, const std::filesystem::path& home);

// The processes whose parent is `pid`.
std::vector<int> child_processes(int pid);

// The process's short command name (at most 15 characters, as the kernel keeps it).
std::string process_name(int pid);

}  // namespace quirevane::e2e_tests
