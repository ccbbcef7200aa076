#pragma once

// The layout of an installed program: versions side by side under one root folder, and the link
// "current" naming the one that runs:
//   <root>/versions/<version>/quirevane   (with its .desktop entry and icon)
//   <root>/current -> versions/<version>
// The launcher and the menu entry point at <root>/current, so switching the link switches them.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quirevane::updates {

// The root of the installation `executable` belongs to, or none when it runs from elsewhere (a
// build folder, say).
std::optional<std::filesystem::path> install_root_of(const std::filesystem::path& executable);

// <root>/current/quirevane: the program the next start runs.
std::filesystem::path current_executable(const std::filesystem::path& root);

// Unpacks the verified `package` into <root>/versions/<version> and switches "current" to it in
// one rename, so a start at any moment sees the old version or the new one whole. A failure
// leaves "current" as it was.
std::expected<void, std::string> install_version(const std::filesystem::path& root,
                                                 const std::string& version,
                                                 const std::filesystem::path& package);

}  // namespace quirevane::updates
