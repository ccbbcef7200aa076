/*
 * Unpacks a whole ZIP file into memory through libzip, giving a map from member name to unpacked
 * bytes. The result is all or nothing: the first member that cannot be read ends the call with an
 * error text instead of a partial map.
 */
#include "book_entries.hpp"

#include <zip.h>

#include <memory>

namespace quirevane::test_support {

namespace {

// Discarding closes the archive without writing anything back, which suits one that is only read.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

}  // namespace

std::expected<std::map<std::string, std::string>, std::string> read_book_entries(
    const std::filesystem::path& book) {
    int error_code = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(book.c_str(), ZIP_RDONLY, &error_code));
    if (!archive) return std::unexpected("cannot open " + book.string() + " as a ZIP file");
    std::map<std::string, std::string> entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0)
            return std::unexpected("cannot read member " + std::to_string(index));
        std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive.get(), index, 0));
        if (!entry) return std::unexpected(std::string("cannot open member ") + stat.name);
        std::string bytes(stat.size, '\0');
        // A member that yields fewer bytes than its recorded size counts as a failure, so no
        // truncated text reaches a test.
        if (zip_fread(entry.get(), bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
            return std::unexpected(std::string("cannot unpack member ") + stat.name);
        // The first of two members with the same name is kept.
        entries.emplace(stat.name, std::move(bytes));
    }
    return entries;
}

}  // namespace quirevane::test_support
