/*
 * Turns a list of capabilities into a table of shell commands and answers from it whether a window
 * may call one. Each capability becomes a grant, its permission references are split into module
 * and name, sets are unfolded into single permissions, and those write either command entries or
 * scope values. A reference that cannot be resolved stops the build with an error, so the caller
 * gets no half-filled table. Later queries just read the table.
 */
#include "shell/permission_table.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "shell/glob_pattern.hpp"
#include "shell/permission_catalogue.hpp"

namespace quirevane::shell {

namespace {

const ModulePermissions* find_module(std::string_view reference) {
    for (const auto& module : permission_catalogue())
        if (module.reference == reference) return &module;
    return nullptr;
}

class Resolver {
public:
    explicit Resolver(PermissionTable& table) : table_(table) {}

    std::expected<void, std::string> add_capability(const Capability& capability) {
        // Set before the references are walked, because add_member copies the current grant into
        // the list of each command it reaches.
        grant_ = Grant{capability.identifier, capability.windows, capability.local};
        for (const auto& reference : capability.permissions) {
            auto added = add_reference(reference);
            if (!added) return added;
        }
        return {};
    }

private:
    std::expected<void, std::string> add_reference(const std::string& reference) {
        // Handled before the split below, which would take "core" for a module name. It stands for
        // the "default" member of each module in core_default_modules().
        if (reference == "core:default") {
            for (const auto& module : core_default_modules()) {
                auto added = add_member(*find_module(module), "default", 0);
                if (!added) return added;
            }
            return {};
        }
        // The last colon separates module from member, so "a:b:c" means member "c" of module
        // "a:b".
        auto colon = reference.rfind(':');
        if (colon == std::string::npos) return std::unexpected("unknown permission " + reference);
        const auto* module = find_module(std::string_view(reference).substr(0, colon));
        if (!module) return std::unexpected("unknown permission " + reference);
        return add_member(*module, reference.substr(colon + 1), 0);
    }

    std::expected<void, std::string> add_member(const ModulePermissions& module, const std::string& name,
                                                int depth) {
        // The depth starts at 0 and grows by one per nested set, so the ninth step down fails.
        // This also ends the recursion when a set contains itself.
        if (depth > 8)
            return std::unexpected("permission sets nest too deeply at " + module.reference + ":" + name);
        // Sets are looked up first: a name that is both a set and a permission counts as the set.
        // Members are names within the same module.
        if (auto set = module.sets.find(name); set != module.sets.end()) {
            for (const auto& member : set->second) {
                auto added = add_member(module, member, depth + 1);
                if (!added) return added;
            }
            return {};
        }
        auto permission = module.permissions.find(name);
        if (permission == module.permissions.end())
            return std::unexpected("unknown permission " + module.reference + ":" + name);
        // Scope values are taken from a permission that names no commands. They are appended
        // without a check for duplicates, so a permission reached twice adds its values twice.
        if (permission->second.commands.empty()) {
            auto& scope = table_.module_scopes[module.key_name];
            scope.insert(scope.end(), permission->second.scope.begin(), permission->second.scope.end());
        }
        for (const auto& command : permission->second.commands)
            table_.allowed[fmt::format("shell:{}.{}", module.key_name, command)].push_back(grant_);
        return {};
    }

    PermissionTable& table_;
    Grant grant_;
};

bool grant_matches(const Grant& grant, std::string_view window_label, bool own_page) {
    // A local grant needs the program's own page; any other grant ignores where the page came
    // from. With an empty window list no label matches.
    if (grant.local && !own_page) return false;
    return std::any_of(grant.windows.begin(), grant.windows.end(),
                       [&](const std::string& pattern) { return matches_glob(pattern, window_label); });
}

}  // namespace

bool PermissionTable::allows(std::string_view command_key, std::string_view window_label,
                             bool own_page) const {
    // The map compares plain strings, so the view has to be copied into one for the lookup.
    auto it = allowed.find(std::string(command_key));
    if (it == allowed.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const Grant& grant) { return grant_matches(grant, window_label, own_page); });
}

// Asks as the program's own page, so commands held through local grants are included; a page from
// elsewhere may be refused some of them.
std::set<std::string> PermissionTable::commands_of(std::string_view window_label) const {
    std::set<std::string> commands;
    for (const auto& [key, grants] : allowed)
        if (allows(key, window_label, true)) commands.insert(key);
    return commands;
}

std::expected<PermissionTable, std::string> resolve_permissions(const std::vector<Capability>& capabilities) {
    // Sorting a copy leaves the caller's list alone and makes the order of grants and scope values
    // follow the identifiers, not the order of the input.
    auto ordered = capabilities;
    std::sort(ordered.begin(), ordered.end(),
              [](const Capability& a, const Capability& b) { return a.identifier < b.identifier; });
    PermissionTable table;
    Resolver resolver(table);
    for (const auto& capability : ordered) {
        auto added = resolver.add_capability(capability);
        if (!added) return std::unexpected(added.error());
    }
    return table;
}

std::string refusal_text(std::string_view command_key, std::string_view window_label) {
    return fmt::format("{} not allowed on window {}", command_key, window_label);
}

}  // namespace quirevane::shell
