/*
 * Installs a version beside the existing ones and then makes it current. The package is unpacked
 * into a hidden folder under the versions folder, that folder is renamed to the version's name,
 * and only then is the link replaced, so the steps before the last leave the link alone. Finding
 * the root goes the other way, from an executable's path upwards, and needs the link to exist.
 */
#include "updates/install_layout.hpp"

#include <cstdio>

#include "common/uuid.hpp"
#include "updates/package_archive.hpp"

namespace quirevane::updates {

namespace fs = std::filesystem;

namespace {

constexpr const char* versions_folder = "versions";
constexpr const char* current_link = "current";

std::string describe(const std::string& what, const std::error_code& error) {
    return what + ": " + error.message();
}

// Points "current" at versions/<version>: a fresh link beside it, renamed over it.
std::expected<void, std::string> switch_current(const fs::path& root, const std::string& version) {
    // The random part keeps the name clear of a leftover link, and the root is the place for it
    // because a rename needs both names on one file system.
    const fs::path fresh = root / (".current-" + quirevane::common::random_uuid());
    std::error_code error;
    // The target is relative and resolves from the link's own folder, so versions/1.2.0 still
    // holds if the root is moved.
    fs::create_directory_symlink(fs::path(versions_folder) / version, fresh, error);
    if (error) return std::unexpected(describe("cannot make the link to the new version", error));
    fs::rename(fresh, root / current_link, error);
    if (error) {
        fs::remove(fresh);
        return std::unexpected(describe("cannot switch to the new version", error));
    }
    return {};
}

}  // namespace

std::optional<fs::path> install_root_of(const fs::path& executable) {
    const fs::path version_folder = executable.parent_path();
    // For /opt/q/versions/1.2.0/quirevane the root is /opt/q; a path through the link,
    // /opt/q/current/quirevane, has no versions folder in it and gives none.
    if (version_folder.parent_path().filename() != versions_folder) return std::nullopt;
    const fs::path root = version_folder.parent_path().parent_path();
    std::error_code error;
    if (!fs::is_symlink(root / current_link, error)) return std::nullopt;
    return root;
}

fs::path current_executable(const fs::path& root) {
    return root / current_link / executable_name;
}

std::expected<void, std::string> install_version(const fs::path& root, const std::string& version,
                                                 const fs::path& package) {
    const fs::path versions = root / versions_folder;
    const fs::path unpacking = versions / ("." + version + "-" + quirevane::common::random_uuid());
    std::error_code error;
    fs::create_directories(unpacking, error);
    if (error) return std::unexpected(describe("cannot make the folder of the new version", error));
    if (auto unpacked = unpack_package(package, unpacking); !unpacked) {
        fs::remove_all(unpacking, error);
        return unpacked;
    }
    const fs::path target = versions / version;
    // Already the current one (the running program is an older version started directly).
    if (fs::read_symlink(root / current_link, error) == fs::path(versions_folder) / version) {
        fs::remove_all(unpacking, error);
        return {};
    }
    // A folder of this version left by an earlier attempt is replaced.
    fs::remove_all(target, error);
    // The old folder has to be gone by now, as a rename cannot replace a folder that has files in
    // it.
    fs::rename(unpacking, target, error);
    if (error) {
        fs::remove_all(unpacking, error);
        return std::unexpected(describe("cannot put the new version in place", error));
    }
    return switch_current(root, version);
}

}  // namespace quirevane::updates
