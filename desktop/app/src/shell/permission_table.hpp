#pragma once

#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/capability.hpp"

namespace quirevane::shell {

// One permission of a capability that allows a command.
struct Grant {
    std::string capability;
    std::vector<std::string> windows;  // window-label patterns
    bool local = true;
};

// The capabilities resolved against the catalogue: which windows may call which shell command,
// and the scope entries each module applies to its own commands.
struct PermissionTable {
    // "shell:<module>.<command>" -> one grant per permission that allows it, in capability order.
    std::map<std::string, std::vector<Grant>> allowed;
    // module key name ("fs", "opener") -> allowed scope values, in the order they were reached.
    std::map<std::string, std::vector<std::string>> module_scopes;

    // True when a grant of `command_key` matches the calling window and the page's origin.
    bool allows(std::string_view command_key, std::string_view window_label, bool own_page) const;
    // Every command key the window holds.
    std::set<std::string> commands_of(std::string_view window_label) const;
};

// Builds the table; fails with the reference that names no known module, permission or set.
std::expected<PermissionTable, std::string> resolve_permissions(const std::vector<Capability>& capabilities);

// The text a refused call fails with.
std::string refusal_text(std::string_view command_key, std::string_view window_label);

}  // namespace quirevane::shell
