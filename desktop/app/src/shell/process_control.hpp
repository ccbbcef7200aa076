#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quirevane::shell {

// Keeps the program's arguments so a restart starts it the same way.
void remember_process_arguments(int argc, char** argv);

// Replaces this process with a new run of `executable` (by default the same one) with the same
// arguments (no shell involved; every descriptor above standard error is closed on exec). Returns
// only on failure.
std::expected<void, std::string> restart_process(const std::filesystem::path& executable = "/proc/self/exe");

// Flushes the log and ends the process at once with `code`.
[[noreturn]] void exit_process(int code);

}  // namespace quirevane::shell
