/*
 * Pins down which file names count as temporary books and what a clean-up may delete on their
 * account. The second test points the recording at a scratch folder, lets BookInProgress objects
 * leave records there, then runs the clean-up while some are still alive. The records folder has
 * to be set before the first such object is made.
 */
#include "engine/books_in_progress.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "scratch_folder.hpp"

namespace converter_core {
namespace {
namespace fs = std::filesystem;
using quirevane::test_support::ScratchFolder;
using quirevane::test_support::write_file;

TEST(BooksInProgress, TemporaryBookNamesHaveOneShape) {
    // A match needs a leading dot, a non-empty stem, ".epub" and exactly eight lowercase hex
    // digits: "..epub.0a1b2c3d" fails because nothing stands between the leading dot and ".epub".
    const std::pair<const char*, bool> cases[] = {
        {".Trip_ Rome.epub.0a1b2c3d", true}, {".ebook (2).epub.ffffffff", true},
        {"Book.epub.0a1b2c3d", false},       {".Book.epub", false},
        {".Book.epub.0A1B2C3D", false},      {".Book.epub.0a1b2c3", false},
        {".Book.epub.0a1b2c3dd", false},     {"..epub.0a1b2c3d", false},
        {".epub.0a1b2c3d", false},           {".Book.txt.0a1b2c3d", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(is_temporary_book_name(name), expected) << name;
}

// Only files a record names, of a temporary book's shape and by an absolute path, are removed;
// every record goes, and a book whose write ended normally leaves no record.
TEST(BooksInProgress, AbandonedBooksAreRemovedByTheirRecordsOnly) {
    ScratchFolder folder;
    const fs::path records = folder.path() / "records";
    const fs::path out = folder.path() / "out";
    record_books_in_progress_in(records);
    struct Case {
        std::string file;
        bool removed;
    };
    const Case cases[] = {
        {".Book.epub.0a1b2c3d", true},
        {"Book.epub", false},
        {".notes.txt", false},
    };
    // Still being written while the clean-up runs, as a killed run leaves them.
    std::vector<std::unique_ptr<BookInProgress>> writing;
    for (const auto& [file, removed] : cases) {
        write_file(out / file, "PK");
        writing.push_back(std::make_unique<BookInProgress>(out / file));
    }
    {
        // The inner scope ends this write before the clean-up, so the file has the right shape but
        // no record to condemn it.
        write_file(out / ".Done.epub.11111111", "PK");
        BookInProgress finished(out / ".Done.epub.11111111");
    }
    std::ofstream(records / "relative.book") << ".Rel.epub.22222222";
    write_file(folder.path() / ".Rel.epub.22222222", "PK");

    // Of the three live records and the relative one, only .Book.epub.0a1b2c3d meets both
    // conditions, and the count is of books removed, not records.
    EXPECT_EQ(remove_abandoned_books_in_progress(records), 1u);
    for (const auto& [file, removed] : cases) EXPECT_EQ(fs::exists(out / file), !removed) << file;
    EXPECT_TRUE(fs::exists(out / ".Done.epub.11111111"));
    EXPECT_TRUE(fs::exists(folder.path() / ".Rel.epub.22222222"));
    EXPECT_TRUE(fs::is_empty(records));
    EXPECT_EQ(remove_abandoned_books_in_progress(folder.path() / "missing"), 0u);
    // The folder set above would otherwise stay in force for later tests in the same process.
    record_books_in_progress_in({});
}

}  // namespace
}  // namespace converter_core
