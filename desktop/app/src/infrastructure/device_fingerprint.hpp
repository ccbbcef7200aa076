#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "infrastructure/app_error.hpp"

namespace quirevane::infrastructure {

// The installation id kept in <data folder>/.device_id: 32 hexadecimal characters. The file is
// read on every call; a missing, unreadable or invalid file gets a new id. An id made in a run
// whose write failed is kept for the rest of the run. Fails (Internal) only when no data folder
// can be found or made.
std::expected<std::string, AppError> get_or_create_device_id();

// The same with an explicit data folder.
std::expected<std::string, AppError> get_or_create_device_id_in(const std::filesystem::path& data_dir);

// Exactly 32 ASCII hexadecimal digits (either case).
bool is_valid_device_id(std::string_view text);

// The first 8 characters and "...": the only form of the id that logs and the console show.
std::string mask_device_id(std::string_view id);

}  // namespace quirevane::infrastructure
