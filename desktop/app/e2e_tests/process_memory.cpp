/*
 * Finds processes and reads their figures from Linux's /proc. The lookups by program and by parent
 * walk the numeric folders from `all_processes` and read a file or link for each candidate. A
 * process may end between the listing and the read, so an unreadable file counts as empty text and
 * the candidate simply does not match.
 */
#include "process_memory.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace quirevane::e2e_tests {

namespace fs = std::filesystem;

namespace {

// Reads to the end of the stream, since /proc files report a size of 0.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int parent_of(int pid) {
    // The field after the command name, which is in parentheses and may hold blanks.
    const std::string stat = read_text(fmt::format("/proc/{}/stat", pid));
    // The last parenthesis is taken because the name may hold one itself: `42 (a) b) S 7` leaves `
    // S 7`, where the state is skipped and 7 is the parent.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    int parent = -1;
    std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent);
    return parent;
}

std::vector<int> all_processes() {
    std::vector<int> pids;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            pids.push_back(std::stoi(name));
    }
    return pids;
}

}  // namespace

std::optional<long> status_kb(int pid, const std::string& name) {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    // The colon keeps a longer field name with the same beginning from matching. strtol skips the
    // blanks and stops before the unit.
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(name + ":")) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    return std::nullopt;
}

std::optional<int> program_process(const fs::path& program, const fs::path& home) {
    const std::string home_variable = "HOME=" + home.string();
    std::error_code error;
    // The exe link holds a resolved path, so the program's path is resolved too before comparing.
    const fs::path executable = fs::canonical(program, error);
    for (int pid : all_processes()) {
        if (fs::read_symlink(fmt::format("/proc/{}/exe", pid), error) != executable) continue;
        const std::string environment = read_text(fmt::format("/proc/{}/environ", pid));
        // Entries are separated by NUL and compared whole, so a home `/tmp/x` does not match
        // `HOME=/tmp/xy`.
        for (std::size_t start = 0; start < environment.size();) {
            const std::size_t end = environment.find('\0', start);
            if (environment.substr(start, end - start) == home_variable) return pid;
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return std::nullopt;
}

std::vector<int> child_processes(int pid) {
    std::vector<int> children;
    for (int candidate : all_processes())
        if (parent_of(candidate) == pid) children.push_back(candidate);
    return children;
}

std::string process_name(int pid) {
    std::string name = read_text(fmt::format("/proc/{}/comm", pid));
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

}  // namespace quirevane::e2e_tests
