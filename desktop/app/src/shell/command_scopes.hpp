#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quirevane::shell {

// The folders that path scope entries name as "$APPDATA" and "$TEMP".
struct ScopeFolders {
    std::filesystem::path app_data;
    std::filesystem::path temp;
};

// The paths the file-system commands may touch: the scope entries ("$APPDATA", "$APPDATA/**", ...)
// and each file or folder the user picked in an open dialog during this run. Every check is made
// on the canonical path, so ".." and symbolic links cannot lead out of an allowed folder.
class PathScope {
public:
    PathScope(const std::vector<std::string>& entries, const ScopeFolders& folders);

    bool allows(const std::filesystem::path& path) const;
    void add_picked(const std::filesystem::path& path);

private:
    struct Rule {
        std::filesystem::path base;
        bool recursive;  // everything below base, not base itself
    };
    std::vector<Rule> rules_;
    mutable std::mutex picked_mutex_;
    std::vector<std::filesystem::path> picked_;
};

// The addresses the opener may open: glob patterns such as "https://*".
class UrlScope {
public:
    explicit UrlScope(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {}
    bool allows(std::string_view url) const;

private:
    std::vector<std::string> patterns_;
};

// The absolute, normalised path with every symbolic link of its existing part resolved; empty
// when it cannot be made.
std::filesystem::path canonical_for_scope(const std::filesystem::path& path);

}  // namespace quirevane::shell
