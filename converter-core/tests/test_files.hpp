#pragma once

// Small helpers shared by the engine's book tests: the shared scratch folder and file helpers,
// and the fixtures of this folder's data.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_folder.hpp"

namespace converter_core::testing {

using quirevane::test_support::read_bytes;
using quirevane::test_support::read_text;
using quirevane::test_support::ScratchFolder;
using quirevane::test_support::write_file;

inline std::vector<std::uint8_t> fixture(const std::string& name) {
    return read_bytes(std::filesystem::path(QUIREVANE_TEST_DATA) / name);
}

}  // namespace converter_core::testing
