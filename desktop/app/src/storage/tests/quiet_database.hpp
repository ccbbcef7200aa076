#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "storage/database.hpp"

namespace quirevane::storage::testing {

// Opens a database file without its progress lines reaching the test output.
inline std::expected<DatabaseManager, AppError> open_quietly(const std::filesystem::path& database_path) {
    ::testing::internal::CaptureStdout();
    auto opened = DatabaseManager::open_at(database_path);
    ::testing::internal::GetCapturedStdout();
    return opened;
}

}  // namespace quirevane::storage::testing
