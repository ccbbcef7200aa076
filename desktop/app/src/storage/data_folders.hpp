#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "infrastructure/app_error.hpp"

namespace quirevane::storage {

// The folder that holds the database and the file store, by order of preference: the roaming
// data folder's "Mossfell", else the home folder's ".quirevane", else the current directory.
// The error is the operating system's text for the current directory.
std::expected<std::filesystem::path, std::string> storage_base_folder();

// The file store's root: the base folder's "temp_storage". Nothing is created.
// Fails with Internal "Cannot get current directory: {}".
std::expected<std::filesystem::path, infrastructure::AppError> file_store_root();

}  // namespace quirevane::storage
