#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>

namespace quirevane::test_support {

// The members of a ZIP file (an EPUB) by name, each with its unpacked bytes.
std::expected<std::map<std::string, std::string>, std::string> read_book_entries(
    const std::filesystem::path& book);

}  // namespace quirevane::test_support
