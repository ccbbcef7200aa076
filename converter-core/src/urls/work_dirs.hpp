#pragma once

// The work folder of one web conversion and the chapter files written into it.

#include <expected>
#include <filesystem>
#include <string_view>

#include "engine/conversion_config.hpp"
#include "engine/converter_error.hpp"

namespace converter_core {

// A fresh folder ".tmp" + 6 random characters inside temp_dir. Deleted with everything in it
// when the owner goes, unless keep() was called; deletion errors are ignored.
class WorkDir {
public:
    explicit WorkDir(std::filesystem::path path) : path_(std::move(path)) {}
    ~WorkDir();
    WorkDir(WorkDir&& other) noexcept;
    WorkDir& operator=(WorkDir&& other) noexcept;
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Leaves the folder in place when this owner goes; returns its path.
    const std::filesystem::path& keep();

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

// Creates temp_dir (with missing parents) and a new work folder inside it; kind Io on failure.
std::expected<WorkDir, ConverterError> prepare_work_dirs(const ConversionConfig& config);

// Removes the work folders that prepare_work_dirs made in temp_dir and a run that ended early left behind;
// anything else in temp_dir stays. Gives how many were removed; folders that cannot be removed are skipped.
std::size_t remove_abandoned_work_dirs(const std::filesystem::path& temp_dir);

// Creates or truncates the file and writes the text; kind File on failure.
std::expected<void, ConverterError> write_html_file(const std::filesystem::path& path, std::string_view text);

}  // namespace converter_core
