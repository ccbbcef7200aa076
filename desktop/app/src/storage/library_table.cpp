// The statements on the ebooks_library table.
#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <filesystem>
#include <system_error>

#include "common/uuid.hpp"
#include "infrastructure/logging.hpp"
#include "records/json/json_io.hpp"
#include "records/projects.hpp"
#include "storage/database.hpp"
#include "storage/statement_runner.hpp"
#include "storage/storage_support.hpp"

namespace quirevane::storage {

namespace {

using infrastructure::AppErrorKind;

// Gives a missing book its own error kind, so callers can tell it from a database failure.
AppError ebook_not_found(const std::string& ebook_id) {
    return {AppErrorKind::NotFound, fmt::format("Ebook {} not found", ebook_id)};
}

// Reads columns by name, so their order in the SELECT is free, but each one named here must be in
// the result: SqlRow throws on an unknown column.
records::EbookRecord ebook_from_row(const SqlRow& row) {
    records::EbookRecord book;
    book.id = row.text("id");
    book.title = row.text("title");
    book.original_format = row.text("original_format");
    book.file_path = row.text("file_path");
    book.filename = row.text("filename");
    // An unknown size stays absent instead of becoming 0, which would look like an empty file.
    book.file_size = row.optional_integer("file_size");
    book.created_at = row.integer("created_at");
    book.last_accessed = row.optional_integer("last_accessed");
    // Tags that are not a list of strings (or NULL) read as none; the row is still listed.
    book.tags = records::parse_string_list(row.text("tags")).value_or(std::vector<std::string>{});
    book.notes = row.optional_text("notes");
    // The column may be NULL, which reads as 0 and so as not a favourite.
    book.is_favorite = row.integer("is_favorite") != 0;
    book.conversion_history_id = row.optional_text("conversion_history_id");
    return book;
}

// An update of one book by id: no changed row means no such book.
std::expected<void, AppError> update_book(ConnectionPool& pool, std::string_view sql, SqlValue value,
                                          const std::string& ebook_id) {
    // The values are bound by position: the statement needs exactly two placeholders, the new
    // value first and the book's id second.
    auto changed = run_change(pool, "Database update failed: ", sql, {std::move(value), ebook_id});
    if (!changed) return std::unexpected(std::move(changed.error()));
    // SQLite counts a matched row as changed even when the new value equals the old one, so saving
    // the same value twice is not mistaken for a missing book.
    if (*changed == 0) return std::unexpected(ebook_not_found(ebook_id));
    return {};
}

// The full Unicode lower-case mapping, final sigma included, independent of the user's locale.
std::string lower_case(const std::string& text) {
    std::string lowered;
    // With the root locale "I" becomes "i" on a Turkish system too, and "ΟΔΟΣ" becomes "οδος" with
    // the final form of sigma. Malformed UTF-8 is replaced by U+FFFD during the conversion instead
    // of failing.
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    return lowered;
}

// Removes the entry at the row's path without following a link; a folder there is not the book's
// file and is left alone. A path with nothing at it is no error.
void remove_book_file(const std::string& file_path) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Looks at the entry itself, so a link whose target is gone still counts as present and is
    // removed.
    const auto status = fs::symlink_status(file_path, error);
    // A failed lookup ends here quietly, just like a missing entry.
    if (error || !fs::exists(status)) return;
    // The check is needed because fs::remove would delete an empty folder.
    if (fs::is_directory(status)) {
        error = std::make_error_code(std::errc::is_a_directory);
    } else {
        fs::remove(file_path, error);
    }
    // A failure is only logged: by now the book's row has been deleted, and the caller still gets
    // success.
    if (error) {
        infrastructure::log_target("quirevane::storage::database")
            ->warn("Failed to delete ebook file {}: {}", file_path, error.message());
    }
}

}  // namespace

// Takes the file's size from disk at the time of the call, so the file should be in place
// beforehand. Returns the new row's id, which the other calls on a book expect.
std::expected<std::string, AppError> DatabaseManager::add_ebook(
    const std::string& title, const std::string& original_format, const std::string& file_path,
    const std::string& filename, const std::optional<std::string>& conversion_history_id) const {
    const std::string id = quirevane::common::random_uuid();
    const auto now = unix_seconds_now();
    // Stays empty when the size cannot be read, and is then stored as NULL; the book is added all
    // the same.
    std::optional<std::int64_t> file_size;
    std::error_code size_error;
    const auto size = std::filesystem::file_size(file_path, size_error);
    if (!size_error) file_size = static_cast<std::int64_t>(size);

    // The ten values follow the order of the column list. Columns left out, last_accessed and
    // notes, start as NULL. The zero is spelled as std::int64_t because a plain 0 would fit
    // several SqlValue constructors and not compile. An absent conversion id becomes NULL, which
    // the foreign key accepts; a given one must name an existing conversion_history row where
    // foreign keys are enforced.
    auto inserted =
        run_change(*pool_, "Database insert failed: ",
                   "INSERT INTO ebooks_library (id, title, original_format, file_path, filename, file_size, "
                   "created_at, tags, is_favorite, conversion_history_id) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {id, title, original_format, file_path, filename, file_size, now, "[]", std::int64_t{0},
                    conversion_history_id});
    if (!inserted) return std::unexpected(inserted.error());
    infrastructure::log_target("quirevane::storage::database")
        ->info("Added ebook '{}' to library with ID: {}", title, id);
    return id;
}

// Creation times are whole seconds, so books added within the same second come in no guaranteed
// order.
std::expected<std::vector<records::EbookRecord>, AppError> DatabaseManager::list_ebooks(
    std::optional<std::int64_t> limit) const {
    std::string sql = "SELECT * FROM ebooks_library ORDER BY created_at DESC";
    // The limit is an integer, so it can be formatted into the text without quoting. A limit of 0
    // gives no rows, and SQLite takes a negative one as no limit.
    if (limit) sql += fmt::format(" LIMIT {}", *limit);
    return query_records<records::EbookRecord>(*pool_, sql, {}, ebook_from_row);
}

// Finds the query anywhere in the title, file name or notes: "Go" becomes "%go%" and matches
// "Learning Go". An empty query becomes "%%" and lists the whole library. Where notes are NULL
// that comparison yields NULL, and the other two still decide.
std::expected<std::vector<records::EbookRecord>, AppError> DatabaseManager::search_ebooks(
    const std::string& query) const {
    const std::string pattern = "%" + lower_case(query) + "%";
    return query_records<records::EbookRecord>(
        *pool_,
        "SELECT * FROM ebooks_library WHERE LOWER(title) LIKE ? OR LOWER(filename) LIKE ? OR "
        "LOWER(notes) LIKE ? ORDER BY created_at DESC",
        {pattern, pattern, pattern}, ebook_from_row);
}

// Replaces the stored list as a whole, so the caller must pass the tags to keep along with the new
// ones.
std::expected<void, AppError> DatabaseManager::update_ebook_tags(const std::string& ebook_id,
                                                                 const std::vector<std::string>& tags) const {
    return update_book(*pool_, "UPDATE ebooks_library SET tags = ? WHERE id = ?",
                       records::write_compact(tags), ebook_id);
}

// An absent value stores NULL and so clears the notes, while an empty string is stored as such;
// ebook_from_row keeps the two apart.
std::expected<void, AppError> DatabaseManager::update_ebook_notes(
    const std::string& ebook_id, const std::optional<std::string>& notes) const {
    return update_book(*pool_, "UPDATE ebooks_library SET notes = ? WHERE id = ?", notes, ebook_id);
}

std::expected<void, AppError> DatabaseManager::update_ebook_last_accessed(const std::string& ebook_id) const {
    return update_book(*pool_, "UPDATE ebooks_library SET last_accessed = ? WHERE id = ?", unix_seconds_now(),
                       ebook_id);
}

// The flag is turned into an exact std::int64_t, since a bool converts equally well to several
// SqlValue types and would not compile.
std::expected<void, AppError> DatabaseManager::update_ebook_favorite(const std::string& ebook_id,
                                                                     bool is_favorite) const {
    return update_book(*pool_, "UPDATE ebooks_library SET is_favorite = ? WHERE id = ?",
                       std::int64_t{is_favorite ? 1 : 0}, ebook_id);
}

// The order matters: the path is read while the row still exists, then the row is deleted, and the
// file goes last. If the delete fails, the file is still there for the book that remains listed.
std::expected<void, AppError> DatabaseManager::delete_ebook(const std::string& ebook_id,
                                                            bool delete_file) const {
    std::optional<std::string> file_path;
    if (delete_file) {
        auto rows = run_query(*pool_, "SELECT file_path FROM ebooks_library WHERE id = ?", {ebook_id});
        if (!rows) return std::unexpected(std::move(rows.error()));
        // No row leaves the path empty; the delete below then changes nothing and reports the
        // missing book.
        if (!rows->empty()) file_path = rows->front().text("file_path");
    }
    auto deleted =
        run_change(*pool_, "Database delete failed: ", "DELETE FROM ebooks_library WHERE id = ?", {ebook_id});
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    if (*deleted == 0) return std::unexpected(ebook_not_found(ebook_id));
    // Reached only after a row was really deleted.
    if (file_path) remove_book_file(*file_path);
    return {};
}

// Only existence counts, so the query selects a constant and stops at the first match. False means
// that no book refers to this run; a failed query comes back as an error, not as false.
std::expected<bool, AppError> DatabaseManager::has_library_book_of(const std::string& history_id) const {
    auto rows = run_query(*pool_, "SELECT 1 FROM ebooks_library WHERE conversion_history_id = ? LIMIT 1",
                          {history_id});
    if (!rows) return std::unexpected(std::move(rows.error()));
    return !rows->empty();
}

}  // namespace quirevane::storage
