/*
 * Decides whether a path or an address lies within the allowed set. Scope entries become rules on
 * canonical base folders once, in the constructor; a checked or picked path is made canonical the
 * same way, so that both sides can be compared.
 */
#include "shell/command_scopes.hpp"

#include <algorithm>

#include "shell/glob_pattern.hpp"

namespace quirevane::shell {

namespace fs = std::filesystem;

namespace {

bool is_inside(const fs::path& path, const fs::path& base) {
    // Whole components are compared, so "/data/app2" is not inside "/data/app", and the base
    // itself does not count.
    auto [base_end, path_it] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
    return base_end == base.end() && path_it != path.end();
}

}  // namespace

fs::path canonical_for_scope(const fs::path& path) {
    if (path.empty()) return {};
    // Failures come back as an empty path, which allows refuses and add_picked drops.
    std::error_code error;
    auto absolute = fs::absolute(path, error);
    if (error) return {};
    auto canonical = fs::weakly_canonical(absolute, error);
    if (error) return {};
    return canonical.lexically_normal();
}

PathScope::PathScope(const std::vector<std::string>& entries, const ScopeFolders& folders) {
    for (std::string entry : entries) {
        bool recursive = entry.ends_with("/**");
        if (recursive) entry.resize(entry.size() - 3);
        fs::path base;
        if (entry == "$APPDATA")
            base = folders.app_data;
        else if (entry == "$TEMP")
            base = folders.temp;
        else
            continue;  // the program's sets name no other folders
        base = canonical_for_scope(base);
        // An empty base must not become a rule: a recursive one would have every path inside it.
        if (!base.empty()) rules_.push_back({base, recursive});
    }
}

bool PathScope::allows(const fs::path& path) const {
    auto canonical = canonical_for_scope(path);
    if (canonical.empty()) return false;
    for (const auto& rule : rules_)
        if (rule.recursive ? is_inside(canonical, rule.base) : canonical == rule.base) return true;
    // Only the picked list needs the lock, as the rules do not change after construction. Picked
    // paths must match exactly: a picked folder admits itself, not what lies below.
    std::lock_guard lock(picked_mutex_);
    return std::find(picked_.begin(), picked_.end(), canonical) != picked_.end();
}

void PathScope::add_picked(const fs::path& path) {
    auto canonical = canonical_for_scope(path);
    if (canonical.empty()) return;
    std::lock_guard lock(picked_mutex_);
    picked_.push_back(std::move(canonical));
}

bool UrlScope::allows(std::string_view url) const {
    return std::any_of(patterns_.begin(), patterns_.end(),
                       [&](const std::string& pattern) { return matches_glob(pattern, url); });
}

}  // namespace quirevane::shell
