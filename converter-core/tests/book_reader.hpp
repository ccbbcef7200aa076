/*
 * Loads a whole EPUB into memory for tests to inspect. read_book walks the archive, and the other
 * two functions reshape its result: one for lookup by name, the other keeping only the order of
 * names. An archive that can't be opened gives an empty result from all three.
 */
#pragma once

// Reads a written EPUB back with libzip: entry names in archive order, methods and contents.

#include <zip.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace converter_core::testing {

struct BookEntry {
    std::string name;
    bool stored = false;  // no compression
    std::string content;
};

inline std::vector<BookEntry> read_book(const std::filesystem::path& path) {
    int error = 0;
    // zip_discard closes the archive without writing anything back.
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(path.c_str(), ZIP_RDONLY, &error),
                                                           &zip_discard);
    std::vector<BookEntry> entries;
    if (!archive) return entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat);
        // The content is sized to the uncompressed length first, since zip_fread writes straight
        // into it.
        BookEntry entry{stat.name, stat.comp_method == ZIP_CM_STORE,
                        std::string(static_cast<std::size_t>(stat.size), '\0')};
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
            zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0), &zip_fclose);
        if (file) zip_fread(file.get(), entry.content.data(), stat.size);
        entries.push_back(std::move(entry));
    }
    return entries;
}

inline std::map<std::string, std::string> book_contents(const std::filesystem::path& path) {
    std::map<std::string, std::string> contents;
    // The map sorts by name, so archive order is lost, and a repeated name keeps its last content.
    for (auto& entry : read_book(path)) contents[entry.name] = std::move(entry.content);
    return contents;
}

inline std::vector<std::string> entry_names(const std::filesystem::path& path) {
    std::vector<std::string> names;
    for (const auto& entry : read_book(path)) names.push_back(entry.name);
    return names;
}

}  // namespace converter_core::testing
