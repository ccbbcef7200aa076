#include "temporary_home.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace quirevane::test_support {

TemporaryHome::TemporaryHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quirevane-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary home");
    path_ = pattern;
    set_variable("HOME", path_.string());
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
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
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
