#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infrastructure/app_error.hpp"
#include "records/command_results.hpp"
#include "records/projects.hpp"
#include "storage/unrecorded_books.hpp"

namespace quirevane::storage {

class ConnectionPool;
using infrastructure::AppError;

// The counts of get_conversion_statistics, as the statement gives them.
struct ConversionStatistics {
    std::int64_t total = 0;
    std::int64_t success = 0;
    std::int64_t failed = 0;
};

// The program's SQLite database: one pool of connections to quirevane.db, migrated to the
// current schema. Every statement of the program is one of its operations, one source file per
// table. Each is a blocking call that borrows one connection for its statement; run them from
// blocking tasks of the run time. Copies share the one pool.
class DatabaseManager {
public:
    // Start-up step 4: finds the file's place, makes its folder, opens the pool (creating the file),
    // applies the migration and makes sure the file store's root exists. Prints the four progress
    // lines. Errors are Internal with the texts the caller shows after "Failed to initialize
    // database manager: ".
    static std::expected<DatabaseManager, AppError> open();

    // The part of open() that works on a given database file: folder, pool, migration.
    static std::expected<DatabaseManager, AppError> open_at(const std::filesystem::path& database_path);

    // Table drafts (drafts_table.cpp). Rows come only from the move of the file store.

    // Removes one draft. History rows that name it lose the reference in the same transaction, so
    // a converted draft can be deleted. NotFound "Draft {} not found" when no row has the id.
    std::expected<void, AppError> delete_draft(const std::string& draft_id) const;
    // One draft of the kind; a draft of the other kind counts as not found.
    std::expected<records::DraftTabsRecord, AppError> get_draft_tabs(const std::string& draft_id) const;
    std::expected<records::DraftUrlsRecord, AppError> get_draft_urls(const std::string& draft_id) const;
    // Every draft of the kind, newest first; a row whose data does not parse fails the listing.
    std::expected<std::vector<records::DraftTabsRecord>, AppError> list_draft_tabs() const;
    std::expected<std::vector<records::DraftUrlsRecord>, AppError> list_draft_urls() const;
    // Adds a row of `draft_type` ("tabs" or "urls") whose data is the list's JSON text, under a new
    // id and the current time, and gives the id.
    std::expected<std::string, AppError> add_draft(std::string_view draft_type, const std::string& title,
                                                   const std::string& source, const std::string& data) const;

    // Copies every readable draft of the file store under `file_store_root` into the drafts table,
    // each under a new id and the current time. The files stay in place.
    std::expected<void, AppError> migrate_from_file_storage(
        const std::filesystem::path& file_store_root) const;

    // Table conversion_history (history_table.cpp).

    // Adds a history row and gives its new id; "success" and "failed" also set completed_at.
    std::expected<std::string, AppError> add_conversion_history(
        const std::string& title, const std::string& conversion_type,
        const std::optional<std::string>& source_draft_id, const std::optional<std::string>& file_path,
        const std::optional<std::string>& filename, const std::string& status,
        const std::optional<std::string>& error_message) const;

    // Rewrites the row's path, file name, status and error (absent values store NULL).
    // NotFound "Conversion history {} not found" when no row has the id.
    std::expected<void, AppError> update_conversion_history(
        const std::string& id, const std::optional<std::string>& file_path,
        const std::optional<std::string>& filename, const std::string& status,
        const std::optional<std::string>& error_message) const;

    // Every run, newest created_at first; a limit is written into the statement as it is (SQLite
    // reads a negative LIMIT as none).
    std::expected<std::vector<records::ConversionHistoryRecord>, AppError> list_conversion_history(
        std::optional<std::int64_t> limit) const;
    // The number of runs, of runs with status "success" and of runs with status "failed".
    std::expected<ConversionStatistics, AppError> conversion_statistics() const;
    // Closes every row still "processing" as "failed" with `error_message`: at start-up no conversion
    // runs, so such rows belong to a run that ended before its conversion did. The rows of
    // `books_written` (whose book is known to exist) are left alone. Gives how many rows.
    std::expected<std::size_t, AppError> fail_interrupted_conversions(
        const std::string& error_message, const std::vector<std::string>& books_written = {}) const;

    // Table ebooks_library (library_table.cpp). NotFound "Ebook {} not found" when no row has the id.

    // Adds a library row (no tags, not a favourite, size from the file when it can be read) and
    // gives its new id.
    std::expected<std::string, AppError> add_ebook(
        const std::string& title, const std::string& original_format, const std::string& file_path,
        const std::string& filename, const std::optional<std::string>& conversion_history_id) const;
    // Every book, newest created_at first; a limit is written into the statement as it is.
    std::expected<std::vector<records::EbookRecord>, AppError> list_ebooks(
        std::optional<std::int64_t> limit) const;
    // Books whose title, file name or notes contain the query, compared after lower-casing; "%" and
    // "_" of the query keep their pattern meaning. Newest first.
    std::expected<std::vector<records::EbookRecord>, AppError> search_ebooks(const std::string& query) const;
    std::expected<void, AppError> update_ebook_tags(const std::string& ebook_id,
                                                    const std::vector<std::string>& tags) const;
    // No notes clears the column.
    std::expected<void, AppError> update_ebook_notes(const std::string& ebook_id,
                                                     const std::optional<std::string>& notes) const;
    // Sets last_accessed to the current Unix time in seconds.
    std::expected<void, AppError> update_ebook_last_accessed(const std::string& ebook_id) const;
    std::expected<void, AppError> update_ebook_favorite(const std::string& ebook_id, bool is_favorite) const;
    // Removes the row and, when asked, the file the row names (never a path from elsewhere). A file
    // that cannot be removed is logged and leaves the deletion a success.
    std::expected<void, AppError> delete_ebook(const std::string& ebook_id, bool delete_file) const;

    // Books whose closing rows could not all be made (unrecorded_books.cpp), kept as notes in the
    // folder "unrecorded-books" beside the database file until a later start makes the rows.

    // Keeps the note "<history id>.json", replacing an earlier one of the same conversion; an id
    // that is not one plain name (no "/", "\\", ":" or ".") is refused.
    std::expected<void, AppError> keep_unrecorded_book(const UnrecordedBook& book) const;
    // Removes the note of the conversion, once its rows are made.
    void forget_unrecorded_book(const std::string& history_id) const;
    // Makes the missing rows of every kept book whose conversion is still "processing" in the
    // history and whose book is still there: an EPUB file (not a link) at the note's path, which
    // must be absolute (it is never resolved against the working folder) and lie directly in
    // `output_folder` once links are resolved (a path with ".." is refused, with a warning). The library row
    // is made first (unless one names the conversion already), then the history row is closed. A note is
    // forgotten once its rows are made, or when its conversion ended or its book is gone; one whose
    // rows still cannot be made is kept with what was made. Only regular files of a note's size
    // are read; no name is made from a note's content.
    KeptBooksOutcome record_kept_books(const std::filesystem::path& output_folder) const;

private:
    // Tests read and seed the tables beside the operations.
    friend struct DatabaseManagerTestAccess;
    DatabaseManager(std::shared_ptr<ConnectionPool> pool, std::filesystem::path unrecorded_books_folder)
        : pool_(std::move(pool)), unrecorded_books_folder_(std::move(unrecorded_books_folder)) {}

    std::filesystem::path unrecorded_book_note(const std::string& history_id) const;
    // Whether the history row is still "processing", and whether a library row names it.
    std::expected<bool, AppError> is_conversion_running(const std::string& history_id) const;
    std::expected<bool, AppError> has_library_book_of(const std::string& history_id) const;

    std::shared_ptr<ConnectionPool> pool_;
    std::filesystem::path unrecorded_books_folder_;
};

}  // namespace quirevane::storage
