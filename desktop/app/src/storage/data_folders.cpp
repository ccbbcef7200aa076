/*
 * Chooses the base folder for stored data by trying candidates in turn, and derives the file
 * store's root from the same choice so that both stay together.
 */
#include "storage/data_folders.hpp"

#include <system_error>

#include "infrastructure/platform.hpp"

namespace quirevane::storage {

namespace platform = infrastructure::platform;

std::expected<std::filesystem::path, std::string> storage_base_folder() {
    if (auto app_data = platform::app_data_dir()) return *app_data;
    if (auto home = platform::home_dir()) return *home / ".quirevane";
    // The error_code form reports a failure instead of throwing; this last candidate is the only
    // source of the function's error.
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    if (error) return std::unexpected(error.message());
    return current;
}

std::expected<std::filesystem::path, infrastructure::AppError> file_store_root() {
    auto base = storage_base_folder();
    if (!base) {
        return std::unexpected(infrastructure::AppError{infrastructure::AppErrorKind::Internal,
                                                        "Cannot get current directory: " + base.error()});
    }
    return *base / "temp_storage";
}

}  // namespace quirevane::storage
