#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "scratch_folder.hpp"

namespace quirevane::test_support {

// A fresh home folder for one test: HOME, XDG_DATA_HOME (home/.local/share) and XDG_CONFIG_HOME
// (home/.config) point into it while it lives; the variables are restored and the folder removed
// afterwards.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path data_dir() const { return path() / ".local/share"; }
    std::filesystem::path config_dir() const { return path() / ".config"; }
    // The program's data folder in this home.
    std::filesystem::path app_files() const { return data_dir() / "Mossfell"; }
    // The environment of a child: this process's, with HOME and XDG_* pointing here.
    std::map<std::string, std::string> environment() const;

    // Sets or (with nullopt) unsets a variable until the home is gone.
    void set_variable(const std::string& name, const std::optional<std::string>& value);

private:
    ScratchFolder folder_{"quirevane-home"};
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace quirevane::test_support
