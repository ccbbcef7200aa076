/*
 * Checks ids as text and paths as they resolve on disk.
 */
#include "storage/entry_path.hpp"

#include <algorithm>
#include <system_error>

namespace quirevane::storage {

bool is_plain_folder_name(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return false;
    // The explicit length 4 keeps the leading NUL in the set.
    return id.find_first_of(std::string_view("\0/\\:", 4)) == std::string_view::npos;
}

bool lies_inside(const std::filesystem::path& root, const std::filesystem::path& path) {
    std::error_code error;
    const auto resolved_root = std::filesystem::canonical(root, error);
    if (error) return false;
    const auto resolved = std::filesystem::canonical(path, error);
    if (error) return false;
    // Compares whole components: /a/bc is not inside /a/b, but the root itself is.
    return std::ranges::mismatch(resolved_root, resolved).in1 == resolved_root.end();
}

}  // namespace quirevane::storage
