#pragma once

#include <cstddef>
#include <ctime>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "infrastructure/app_error.hpp"

namespace quirevane::pdf {

// "<sanitised first 50 characters of the title>_<%Y%m%d_%H%M%S>".
std::string work_folder_name(std::string_view title, std::time_t when);

// A new work folder inside "<base>/debug/pdf_temp", created exclusively: when the name is taken
// (two conversions of one title in one second) "_2", "_3", ... is added, so two conversions never
// share a folder.
std::expected<std::filesystem::path, infrastructure::AppError> create_pdf_work_folder_in(
    const std::filesystem::path& base, std::string_view title);

// The same under the debug base folder of the platform ("Mossfell" in the roaming data folder,
// else "~/.quirevane", else the current folder).
std::expected<std::filesystem::path, infrastructure::AppError> create_pdf_work_folder(std::string_view title);

// That debug base folder.
std::filesystem::path pdf_debug_base();

// Removes a conversion's work folder with everything in it; failures are logged.
void remove_work_folder(const std::filesystem::path& folder);

// Removes every work folder inside "<base>/debug/pdf_temp": at start-up, when no conversion of
// this program is under way, they are what runs that ended early left. Gives how many went.
std::size_t remove_abandoned_pdf_work_folders(const std::filesystem::path& base);

// Removes a conversion's work folder with everything in it when it goes out of scope, unless
// the folder is to be kept (the keep switch) or `release` handed it on; failures are logged.
class WorkFolderRemoval {
public:
    WorkFolderRemoval(std::filesystem::path folder, bool keep) : folder_(std::move(folder)), keep_(keep) {}
    WorkFolderRemoval(const WorkFolderRemoval&) = delete;
    WorkFolderRemoval& operator=(const WorkFolderRemoval&) = delete;
    ~WorkFolderRemoval();
    void release() { keep_ = true; }

private:
    std::filesystem::path folder_;
    bool keep_;
};

}  // namespace quirevane::pdf
