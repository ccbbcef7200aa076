// The notes of written books whose closing rows could not be made, and their rows made later.
#include "storage/unrecorded_books.hpp"

#include <filesystem>
#include <system_error>

#include "common/file_io.hpp"
#include "infrastructure/logging.hpp"
#include "records/json/json_io.hpp"
#include "storage/database.hpp"
#include "storage/storage_support.hpp"

namespace quirevane::storage {

namespace {

namespace fs = std::filesystem;

// Whether the book is still where its conversion wrote it: a regular file, not a link, at an
// absolute path. Anything else is not known to be that book.
bool book_is_there(const std::string& file_path) {
    const fs::path path(file_path);
    std::error_code error;
    return path.is_absolute() && fs::is_regular_file(fs::symlink_status(path, error)) && !error;
}

void forget_note(const fs::path& note) {
    std::error_code ignored;
    fs::remove(note, ignored);
}

}  // namespace

std::expected<void, AppError> DatabaseManager::keep_unrecorded_book(const UnrecordedBook& book) const {
    std::error_code error;
    fs::create_directories(unrecorded_books_folder_, error);
    if (!error) {
        const auto written = quirevane::common::write_file_atomically(
            unrecorded_books_folder_ / (book.history_id + ".json"), records::write_pretty(book));
        if (!written) error = written.error();
    }
    if (error)
        return std::unexpected(internal_error("Cannot keep the book for the library: " + error.message()));
    return {};
}

KeptBooksOutcome DatabaseManager::record_kept_books() const {
    KeptBooksOutcome outcome;
    std::error_code error;
    for (fs::directory_iterator entry(unrecorded_books_folder_, error), end; !error && entry != end;
         entry.increment(error)) {
        const fs::path note = entry->path();
        if (note.extension() != ".json") continue;
        const auto text = quirevane::common::read_whole_file(note);
        auto book =
            text ? records::read_from_text<UnrecordedBook>(*text) : std::unexpected(text.error().message());
        if (!book) {
            infrastructure::log_target("quirevane::storage::database")
                ->warn("Cannot read the kept book {}: {}", note.filename().string(), book.error());
            ++outcome.kept;
            continue;
        }
        if (!book_is_there(book->file_path)) {
            forget_note(note);
            ++outcome.gone;
            continue;
        }
        if (!book->history_closed) {
            book->history_closed = update_conversion_history(book->history_id, book->file_path,
                                                             book->filename, "success", std::nullopt)
                                       .has_value();
        }
        if (!book->in_library) {
            book->in_library =
                add_ebook(book->title, book->kind, book->file_path, book->filename, book->history_id)
                    .has_value();
        }
        if (book->history_closed && book->in_library) {
            forget_note(note);
            ++outcome.recorded;
            continue;
        }
        (void)keep_unrecorded_book(*book);
        ++outcome.kept;
        if (!book->history_closed) outcome.still_processing.push_back(book->history_id);
    }
    return outcome;
}

}  // namespace quirevane::storage
