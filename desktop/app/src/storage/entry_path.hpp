#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quirevane::storage {

// Whether an id can name exactly one folder: not empty, not "." or "..", and free of NUL, "/",
// "\" and ":".
bool is_plain_folder_name(std::string_view id);

// Whether `path`, with every link resolved, lies inside `root` (also resolved). A path that
// cannot be resolved is not inside.
bool lies_inside(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace quirevane::storage
