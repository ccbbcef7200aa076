#pragma once

// Small helpers shared by the engine's book tests: the shared scratch folder and file helpers,
// the fixtures of this folder's data, and data URLs as pages write them.

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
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

// Every byte but letters and digits as "%XX", as a page writes an SVG into a data URL.
inline std::string percent_encoded(std::string_view text) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte)) {
            out += c;
        } else {
            out += {'%', digits[byte >> 4], digits[byte & 0xF]};
        }
    }
    return out;
}

}  // namespace converter_core::testing
