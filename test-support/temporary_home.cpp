#include "temporary_home.hpp"

#include <cstdlib>

extern char** environ;

namespace quirevane::test_support {

TemporaryHome::TemporaryHome() {
    set_variable("HOME", path().string());
    set_variable("XDG_DATA_HOME", data_dir().string());
    set_variable("XDG_CONFIG_HOME", config_dir().string());
}

TemporaryHome::~TemporaryHome() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

void TemporaryHome::set_variable(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.contains(name)) {
        const char* previous = std::getenv(name.c_str());
        saved_[name] = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    }
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

std::map<std::string, std::string> TemporaryHome::environment() const {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals == std::string::npos || text.starts_with("XDG_")) continue;
        variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    variables["HOME"] = path().string();
    variables["XDG_DATA_HOME"] = data_dir().string();
    variables["XDG_CONFIG_HOME"] = config_dir().string();
    variables["XDG_CACHE_HOME"] = (path() / ".cache").string();
    variables["NO_PROXY"] = variables["no_proxy"] = "127.0.0.1,localhost";
    return variables;
}

}  // namespace quirevane::test_support
