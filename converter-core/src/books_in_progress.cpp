/*
 * Keeps a small record file for each book being written, whose whole content is the absolute path
 * of the temporary book. The constructor of BookInProgress writes the record into the shared
 * folder setting and the destructor deletes it, so a record still there at the next start marks a
 * run that broke off. The clean-up reads those records, checks the name each one holds, and
 * deletes the book before the record. It cannot tell a live record from a left one, so it has to
 * run before books are recorded in that folder.
 */
#include "engine/books_in_progress.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "common/file_io.hpp"
#include "common/uuid.hpp"

namespace converter_core {
namespace {

constexpr std::string_view record_extension = ".book";

// The folder is read and written only with the lock held.
struct RecordFolder {
    std::mutex lock;
    std::optional<std::filesystem::path> folder;
};

RecordFolder& record_folder() {
    static RecordFolder shared;
    return shared;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

void record_books_in_progress_in(const std::filesystem::path& folder) {
    std::scoped_lock lock(record_folder().lock);
    record_folder().folder = folder.empty() ? std::nullopt : std::optional(folder);
}

BookInProgress::BookInProgress(const std::filesystem::path& temporary_book) {
    std::optional<std::filesystem::path> folder;
    {
        // The setting is copied out so that the lock is not held during the file work below.
        std::scoped_lock lock(record_folder().lock);
        folder = record_folder().folder;
    }
    if (!folder) return;
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error) return;
    // A book that cannot be recorded is written all the same; only its clean-up after a crash is lost.
    const std::filesystem::path record =
        *folder / (quirevane::common::random_uuid() + std::string(record_extension));
    // The path is made absolute because the clean-up skips relative ones, and a later run may
    // start in another working directory. record_ is set only once the file is written, so the
    // destructor never goes after a record that was not made.
    if (quirevane::common::write_file_atomically(record,
                                                 std::filesystem::absolute(temporary_book, error).native()))
        record_ = record;
}

// The exchange leaves the other object with an empty path, so only one destructor removes the
// record.
BookInProgress::BookInProgress(BookInProgress&& other) noexcept : record_(std::exchange(other.record_, {})) {}

BookInProgress::~BookInProgress() {
    if (record_.empty()) return;
    std::error_code error;
    std::filesystem::remove(record_, error);
}

bool is_temporary_book_name(const std::string& file_name) {
    // The suffix is 6 + 8 = 14 characters, so the shortest name accepted has 16:
    // ".a.epub.0123abcd".
    constexpr std::size_t suffix = std::string_view(".epub.").size() + 8;
    if (file_name.size() <= suffix + 1 || file_name[0] != '.') return false;
    const std::string_view tail = std::string_view(file_name).substr(file_name.size() - suffix);
    if (!tail.starts_with(".epub.")) return false;
    for (char c : tail.substr(6))
        if (!is_hex_digit(c)) return false;
    return true;
}

namespace {

// Removes the temporary book and the file the archive library writes it through before renaming
// ("<name>.XXXXXX" beside it); returns how many files went.
std::size_t remove_temporary_book(const std::filesystem::path& book) {
    std::size_t removed = 0;
    std::error_code error;
    const std::string name = book.filename().string();
    for (std::filesystem::directory_iterator entry(book.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string other = entry->path().filename().string();
        // The 7 extra characters are a dot and six more, which are not checked further.
        const bool ours = other == name || (other.size() == name.size() + 7 && other.starts_with(name + "."));
        std::error_code entry_error;
        // symlink_status does not follow links, so a symbolic link under a matching name is left
        // alone.
        if (ours && entry->symlink_status(entry_error).type() == std::filesystem::file_type::regular &&
            std::filesystem::remove(entry->path(), entry_error))
            ++removed;
    }
    return removed;
}

}  // namespace

std::size_t remove_abandoned_books_in_progress(const std::filesystem::path& folder) {
    std::size_t removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().extension() != record_extension) continue;
        std::error_code entry_error;
        if (!entry->is_regular_file(entry_error)) continue;
        if (auto named = quirevane::common::read_whole_file(entry->path())) {
            const std::filesystem::path book(*named);
            // A record's content is checked before anything is deleted by it; one that fails costs
            // no file but itself.
            if (book.is_absolute() && is_temporary_book_name(book.filename().string()))
                removed += remove_temporary_book(book);
        }
        // The record goes even when its book was already gone or could not be removed, so each is
        // tried once.
        std::filesystem::remove(entry->path(), entry_error);
    }
    return removed;
}

}  // namespace converter_core
