/*
 * Converts text to a path unless it contains a NUL; empty text gives an empty path.
 */
#include "infrastructure/page_path.hpp"

namespace quirevane::infrastructure {

std::optional<std::filesystem::path> path_from_page(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    return std::filesystem::path(text);
}

}  // namespace quirevane::infrastructure
