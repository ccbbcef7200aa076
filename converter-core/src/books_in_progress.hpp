#pragma once

// A book is written under a hidden temporary name in its output folder and renamed into place
// when whole; a run that ends while writing would leave that file there for good. While a book is
// written its temporary name is recorded in a folder the program owns, so that the next start can
// remove what such a run left.

#include <cstddef>
#include <filesystem>

namespace converter_core {

// Where the records go from now on (start-up: inside the scratch root); nothing is recorded
// before it is set, nor after it is set to an empty path.
void record_books_in_progress_in(const std::filesystem::path& folder);

// The record of one temporary book while it lives.
class BookInProgress {
public:
    explicit BookInProgress(const std::filesystem::path& temporary_book);
    BookInProgress(BookInProgress&& other) noexcept;
    BookInProgress& operator=(BookInProgress&&) = delete;
    BookInProgress(const BookInProgress&) = delete;
    BookInProgress& operator=(const BookInProgress&) = delete;
    ~BookInProgress();

private:
    std::filesystem::path record_;  // empty when nothing was recorded
};

// Whether a file name has the shape of a temporary book: ".<name>.epub.<8 hex digits>".
bool is_temporary_book_name(const std::string& file_name);

// Removes every temporary book that a record in `folder` names (only files of that name shape),
// with the archive library's own temporary file of it ("<name>.XXXXXX"), and the records;
// returns how many files were removed.
std::size_t remove_abandoned_books_in_progress(const std::filesystem::path& folder);

}  // namespace converter_core
