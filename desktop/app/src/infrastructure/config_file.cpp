// Finds or creates config.toml in the data folder, reporting every step on the console.
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "infrastructure/config.hpp"
#include "infrastructure/platform.hpp"

namespace quirevane::infrastructure {
namespace fs = std::filesystem;

namespace {

// The folder of the desktop program inside a source checkout, searched beside the working
// directory.
constexpr std::string_view desktop_project_folder = "desktop";

// Uses the overload that does not throw; a candidate that cannot be looked up counts as absent, so
// the search goes on to the next one.
bool exists_at(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) && !error;
}

// The parent folder, none for a root or a bare name.
std::optional<fs::path> parent_of(const fs::path& path) {
    // A root such as "/" is its own parent_path, so it is ruled out first. A bare name such as
    // "app" has an empty parent, which would otherwise turn into a path relative to the working
    // directory.
    if (!path.has_relative_path()) return std::nullopt;
    fs::path parent = path.parent_path();
    if (parent.empty()) return std::nullopt;
    return parent;
}

std::string shown(const fs::path& path) {
    return platform::path_to_utf8(path);
}

std::optional<fs::path> find_source_config(const ConfigPlaces& places, std::ostream& console) {
    std::vector<fs::path> candidates;
    if (!places.working_directory) {
        console << "❌ Cannot get current working directory\n";
    } else {
        candidates.push_back(*places.working_directory / "config.toml");
        console << "🔍 Checking CWD: " << shown(candidates.back()) << '\n';
        candidates.push_back(*places.working_directory / desktop_project_folder / "config.toml");
        console << "🔍 Checking " << desktop_project_folder << ": " << shown(candidates.back()) << '\n';
    }

    if (!places.executable_path) {
        console << "❌ Cannot get executable path\n";
    } else {
        console << "🔍 Executable path: " << shown(*places.executable_path) << '\n';
        if (auto folder = parent_of(*places.executable_path)) {
            console << "🔍 Exe directory: " << shown(*folder) << '\n';
            if (auto parent = parent_of(*folder)) {
                console << "🔍 Parent directory: " << shown(*parent) << '\n';
                if (auto grandparent = parent_of(*parent)) {
                    candidates.push_back(*grandparent / "config.toml");
                    console << "🔍 Checking grandparent: " << shown(candidates.back()) << '\n';
                }
            }
        }
    }

    // Added after the grandparent candidate on purpose: the position in the list is the
    // precedence, so a copy higher up the tree is taken before one beside the executable.
    if (places.executable_path) {
        if (auto folder = parent_of(*places.executable_path)) {
            candidates.push_back(*folder / "config.toml");
            console << "🔍 Checking exe dir: " << shown(candidates.back()) << '\n';
            // Joined as text: the operating system resolves the two dots when the path is used.
            candidates.push_back(*folder / "../Resources/config.toml");
            console << "🔍 Checking Resources: " << shown(candidates.back()) << '\n';
        }
    }

    console << "🔍 Total paths to check: " << candidates.size() << '\n';
    for (const auto& candidate : candidates) {
        const bool exists = exists_at(candidate);
        console << "🔍 Testing path: " << shown(candidate) << " - exists: " << (exists ? "true" : "false")
                << '\n';
        if (exists) {
            console << "✅ Found source config file at: " << shown(candidate) << '\n';
            return fs::path(shown(candidate));
        }
    }
    console << "❌ No source config file found in any location\n";
    return std::nullopt;
}

// Binary mode keeps the line ends of the text as they are. The flush comes before the last check
// because a write may only fill the stream's buffer, and a full disk would show up when the buffer
// is emptied.
std::expected<void, std::error_code> write_text(const fs::path& path, std::string_view text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (file) file.flush();
    if (!file) return std::unexpected(std::error_code(errno, std::generic_category()));
    return {};
}

}  // namespace

// Success does not promise that the file exists: without a data folder, or with a target that
// cannot be looked up, it returns normally and leaves the matter to the load. Errors are returned
// for a folder that cannot be created, a failed copy and a failed write.
std::expected<void, ConfigLoadError> ensure_config_file(const ConfigPlaces& places, std::ostream& console) {
    if (!places.data_dir) {
        console << "⚠️  Cannot determine data directory, skipping config copy\n";
        return {};
    }
    const fs::path target = *places.data_dir / "config.toml";
    console << "🎯 Target config path: " << shown(target) << '\n';
    std::error_code lookup_error;
    // A plainly missing file may set lookup_error too, with the type not_found. The error alone
    // therefore does not tell "absent" from "cannot be looked up", and the type is tested as well
    // before giving up.
    const fs::file_status status = fs::status(target, lookup_error);
    if (fs::exists(status)) {
        console << "✅ Config file already exists at: " << shown(target) << '\n';
        return {};
    }
    // A folder that cannot be searched may hold a file: it is left as it is, and the load says why.
    if (lookup_error && status.type() != fs::file_type::not_found) {
        console << "⚠️  Cannot look up " << shown(target) << " (" << lookup_error.message()
                << "), leaving it as it is\n";
        return {};
    }
    console << "🔍 Config file not found at target location, searching for source...\n";

    console << "📁 Creating parent directory: " << shown(*places.data_dir) << '\n';
    std::error_code error;
    // Needed before both the copy and the write, since neither creates folders. An existing folder
    // is not an error here.
    fs::create_directories(*places.data_dir, error);
    if (error) return std::unexpected("Cannot create config directory: " + error.message());

    if (auto source = find_source_config(places, console)) {
        console << "📋 Copying config from " << shown(*source) << " to " << shown(target) << '\n';
        // Without copy options an existing target is an error, so a file that appeared since the
        // lookup is not overwritten. A failed copy ends the call; it does not fall back to the
        // built-in text.
        fs::copy_file(*source, target, error);
        if (error) return std::unexpected("Failed to copy config file: " + error.message());
        console << "✅ Config file copied successfully\n";
        return {};
    }

    console << "🔨 No source config file found, generating default configuration...\n";
    if (auto written = write_text(target, DEFAULT_CONFIG_TOML); !written) {
        return std::unexpected("Failed to generate default config: " + written.error().message());
    }
    console << "✅ Default config file generated successfully\n";
    return {};
}

}  // namespace quirevane::infrastructure
