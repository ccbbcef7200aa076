#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quirevane::updates {

// The program's file inside a package and inside every installed version's folder.
inline constexpr std::string_view executable_name = "quirevane";

// Unpacks a package (a ZIP archive of plain files, no folders) into the empty folder `target`.
// Entries marked executable become 0755, the rest 0644. A name that is not one plain path
// component, an archive over the size cap, or one without the executable is refused.
std::expected<void, std::string> unpack_package(const std::filesystem::path& package,
                                                const std::filesystem::path& target);

}  // namespace quirevane::updates
