#include "temporary_home.hpp"

#include <cstdlib>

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

}  // namespace quirevane::test_support
