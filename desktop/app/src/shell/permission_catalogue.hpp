#pragma once

#include <map>
#include <string>
#include <vector>

namespace quirevane::shell {

// One permission of a module: the commands it allows and the scope entries it carries.
struct Permission {
    std::vector<std::string> commands;
    std::vector<std::string> scope;  // values of the module's scope key ("path" or "url")
};

// What the shell knows of one module: its permissions, its named sets and its default set.
struct ModulePermissions {
    std::string reference;  // as capabilities name it: "core:event", "fs", ...
    std::string key_name;   // as command keys name it: "event", "fs", ...
    std::string scope_key;  // "path", "url" or empty
    std::map<std::string, Permission> permissions;
    std::map<std::string, std::vector<std::string>> sets;  // members: permissions or sets of the module
};

// The catalogue of every module and plugin the shell provides, built from constants.
const std::vector<ModulePermissions>& permission_catalogue();

// The core modules whose default sets "core:default" stands for, in order.
const std::vector<std::string>& core_default_modules();

}  // namespace quirevane::shell
