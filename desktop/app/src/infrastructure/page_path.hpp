#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quirevane::infrastructure {

// The path the page named, or none when its text holds a NUL byte: no file name holds one, and
// the system calls would stop at it and act on a shorter path than the one named. Callers answer
// none as they answer a path where nothing exists.
std::optional<std::filesystem::path> path_from_page(std::string_view text);

}  // namespace quirevane::infrastructure
