// The notes of written books whose closing rows could not be made, and their rows made later. A
// note is outside input by the time it is read: it names no file of its own, its rows are made
// only for a conversion still running in the history, and only for a book that is an EPUB file.
#include "storage/unrecorded_books.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "common/ascii_text.hpp"
#include "common/file_io.hpp"
#include "infrastructure/logging.hpp"
#include "records/json/json_io.hpp"
#include "storage/database.hpp"
#include "storage/entry_path.hpp"
#include "storage/storage_support.hpp"

namespace quirevane::storage {

namespace {

namespace fs = std::filesystem;

// A note is a few hundred bytes; one much larger was not written by a conversion.
constexpr std::size_t kLargestNote = 64 * 1024;

// The start every EPUB container has: a ZIP entry "mimetype", stored first, holding the media type.
constexpr std::string_view kZipEntrySignature = "PK\x03\x04";
constexpr std::size_t kFirstEntryName = 30;
constexpr std::string_view kMimetypeEntry = "mimetype";
constexpr std::string_view kEpubMediaType = "application/epub+zip";

auto log() {
    return infrastructure::log_target("quirevane::storage::database");
}

// Whether the book is still where its conversion wrote it, as that conversion wrote it: an EPUB
// file (not a link, not a pipe) at an absolute path. Anything else is not known to be that book.
bool is_written_book(const std::string& file_path) {
    const fs::path path(file_path);
    if (!path.is_absolute() || quirevane::common::lower_ascii(path.extension().string()) != ".epub")
        return false;
    const std::size_t head_size = kFirstEntryName + kMimetypeEntry.size() + kEpubMediaType.size();
    const auto head = quirevane::common::read_regular_file_head(path, head_size);
    return head && head->size() == head_size && head->starts_with(kZipEntrySignature) &&
           head->substr(kFirstEntryName) == std::string(kMimetypeEntry) + std::string(kEpubMediaType);
}

// Why the book does not lie directly in the output folder its conversion wrote into, links
// resolved; nothing when it does. A path that climbs with ".." is refused whatever it resolves to.
std::optional<std::string> outside_the_output_folder(const fs::path& book, const fs::path& output_folder) {
    for (const auto& part : book)
        if (part == "..") return std::string("its path climbs with \"..\"");
    std::error_code error;
    const fs::path folder = fs::canonical(output_folder, error);
    if (error)
        return fmt::format("the output folder {} cannot be resolved ({})", output_folder.string(),
                           error.message());
    const fs::path book_folder = fs::canonical(book.parent_path(), error);
    if (error) return fmt::format("its folder cannot be resolved ({})", error.message());
    if (book_folder != folder)
        return fmt::format("it lies in {}, not in the output folder {}", book_folder.string(),
                           folder.string());
    return std::nullopt;
}

// History ids are the database's own UUIDs; anything else would name another file.
bool names_one_note(const std::string& history_id) {
    return is_plain_folder_name(history_id) && history_id.find('.') == std::string::npos;
}

void forget_note(const fs::path& note) {
    std::error_code ignored;
    fs::remove(note, ignored);
}

std::expected<void, AppError> write_note(const fs::path& note, const UnrecordedBook& book) {
    if (auto written = quirevane::common::write_file_atomically(note, records::write_pretty(book)); !written)
        return std::unexpected(
            internal_error("Cannot keep the book for the library: " + written.error().message()));
    return {};
}

// The note's record, read only when it is a regular file of a note's size. Anything else is not
// opened; the read itself refuses what was swapped for a link or a pipe in the meantime.
std::expected<UnrecordedBook, std::string> read_note(const fs::directory_entry& entry) {
    std::error_code error;
    if (!entry.is_regular_file(error) || entry.is_symlink(error))
        return std::unexpected(std::string("not a regular file"));
    const fs::path& note = entry.path();
    const auto text = quirevane::common::read_regular_file_head(note, kLargestNote + 1);
    if (!text) {
        if (text.error() == std::errc::invalid_argument)
            return std::unexpected(std::string("not a regular file"));
        return std::unexpected(text.error().message());
    }
    if (text->size() > kLargestNote)
        return std::unexpected(fmt::format("larger than {} bytes", kLargestNote));
    return records::read_from_text<UnrecordedBook>(*text);
}

}  // namespace

fs::path DatabaseManager::unrecorded_book_note(const std::string& history_id) const {
    return unrecorded_books_folder_ / (history_id + ".json");
}

std::expected<void, AppError> DatabaseManager::keep_unrecorded_book(const UnrecordedBook& book) const {
    if (!names_one_note(book.history_id))
        return std::unexpected(internal_error("Cannot keep the book for the library: invalid history id"));
    std::error_code error;
    fs::create_directories(unrecorded_books_folder_, error);
    if (error)
        return std::unexpected(internal_error("Cannot keep the book for the library: " + error.message()));
    return write_note(unrecorded_book_note(book.history_id), book);
}

void DatabaseManager::forget_unrecorded_book(const std::string& history_id) const {
    if (names_one_note(history_id)) forget_note(unrecorded_book_note(history_id));
}

KeptBooksOutcome DatabaseManager::record_kept_books(const fs::path& output_folder) const {
    KeptBooksOutcome outcome;
    std::error_code error;
    for (fs::directory_iterator entry(unrecorded_books_folder_, error), end; !error && entry != end;
         entry.increment(error)) {
        const fs::path note = entry->path();
        if (note.extension() != ".json") continue;
        auto book = read_note(*entry);
        if (!book) {
            log()->warn("Cannot read the kept book {}: {}", note.filename().string(), book.error());
            ++outcome.kept;
            continue;
        }
        const auto running = is_conversion_running(book->history_id);
        if (!running) {
            log()->warn("Cannot record the kept book {}: {}", note.filename().string(), running.error());
            ++outcome.kept;
            continue;
        }
        // A finished or unknown conversion has nothing left to record; neither has a book that is gone.
        if (!*running || !is_written_book(book->file_path)) {
            forget_note(note);
            ++outcome.gone;
            continue;
        }
        // Only a book where its conversion wrote it becomes a library book (one that "delete with
        // file" may remove); a note naming any other file is not the program's.
        if (const auto outside = outside_the_output_folder(book->file_path, output_folder)) {
            log()->warn("Refused the kept book {}: {} {}", note.filename().string(), book->file_path,
                        *outside);
            forget_note(note);
            ++outcome.refused;
            continue;
        }
        // The library row comes first: the history row, once closed, no longer says that the
        // conversion still waits for it.
        const auto in_library = has_library_book_of(book->history_id);
        book->in_library = in_library && *in_library;
        if (in_library && !*in_library) {
            book->in_library =
                add_ebook(book->title, book->kind, book->file_path, book->filename, book->history_id)
                    .has_value();
        }
        if (book->in_library) {
            book->history_closed = update_conversion_history(book->history_id, book->file_path,
                                                             book->filename, "success", std::nullopt)
                                       .has_value();
        }
        if (book->history_closed) {
            forget_note(note);
            ++outcome.recorded;
            continue;
        }
        (void)write_note(note, *book);
        ++outcome.kept;
        outcome.still_processing.push_back(book->history_id);
    }
    return outcome;
}

}  // namespace quirevane::storage
