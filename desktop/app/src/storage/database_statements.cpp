// The draft, history and library statements that the conversion and draft commands share.
#include <filesystem>
#include <system_error>

#include "infrastructure/logging.hpp"
#include "infrastructure/uuid.hpp"
#include "records/projects.hpp"
#include "records/tab_info.hpp"
#include "storage/database.hpp"
#include "storage/storage_support.hpp"

namespace quirevane::storage {

namespace {

using infrastructure::AppErrorKind;

// Only the two final statuses, byte for byte, carry a completion time.
bool is_final_status(const std::string& status) {
    return status == "success" || status == "failed";
}

// Runs one statement on a borrowed connection; a pool or engine failure becomes Internal "{step}: {text}".
std::expected<std::int64_t, AppError> execute(ConnectionPool& pool, std::string_view failure,
                                              std::string_view sql, const std::vector<SqlValue>& values) {
    // The handle stays in this local until the function returns, so the statement runs and its
    // error text is copied while the connection is still held.
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(internal_error(std::string(failure) + connection.error()));
    auto changed = (*connection)->execute(sql, values);
    if (!changed) return std::unexpected(internal_error(std::string(failure) + changed.error()));
    // The count of changed rows passes through unjudged: zero is a success here, and a caller that
    // needs a row to exist, such as update_conversion_history, turns it into NotFound itself.
    return *changed;
}

// Gives two separate answers in one value: the outer expected fails when the pool or the engine
// fails, while an empty inner optional means the statement ran and matched nothing. Callers must
// test both layers, the outer one first.
std::expected<std::optional<SqlRow>, AppError> query_first(ConnectionPool& pool, std::string_view sql,
                                                           const std::vector<SqlValue>& values) {
    constexpr std::string_view failure = "Database query failed: ";
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(internal_error(std::string(failure) + connection.error()));
    auto rows = (*connection)->query(sql, values);
    if (!rows) return std::unexpected(internal_error(std::string(failure) + rows.error()));
    if (rows->empty()) return std::optional<SqlRow>{};
    // Only the first row is kept and the rest are dropped, which suits lookups by id.
    return std::optional<SqlRow>{std::move(rows->front())};
}

// Shared by the read and delete paths, so an absent draft gives the same kind and text in both.
AppError draft_not_found(const std::string& draft_id) {
    return {AppErrorKind::NotFound, "Draft " + draft_id + " not found"};
}

// One draft row: `data` is parsed first, then the other columns are read by name.
template <typename Record, auto parse_list, auto list_member>
std::expected<Record, AppError> get_draft(ConnectionPool& pool, std::string_view sql,
                                          const std::string& draft_id) {
    auto row = query_first(pool, sql, {draft_id});
    if (!row) return std::unexpected(row.error());
    // A draft of the other kind also ends up here, because the statement's draft_type condition
    // filters it out before a row is seen.
    if (!*row) return std::unexpected(draft_not_found(draft_id));
    auto list = parse_list((*row)->text("data"));
    // The row exists but its list cannot be read, so this is an internal error and not NotFound.
    if (!list) return std::unexpected(internal_error("Deserialization failed: " + list.error()));
    Record record;
    record.id = (*row)->text("id");
    record.title = (*row)->text("title");
    // Stored signed, carried bit for bit.
    record.created_at = static_cast<std::uint64_t>((*row)->integer("created_at"));
    // `list_member` is a pointer to member, which lets one template fill `tabs` in one record type
    // and `urls` in the other.
    record.*list_member = std::move(*list);
    record.source = (*row)->text("source");
    return record;
}

}  // namespace

// Runs the unlinking and the removal in one transaction on one connection, then judges the result
// in two steps: first whether the transaction succeeded, then whether a row was really removed.
// NotFound is decided outside the transaction.
std::expected<void, AppError> DatabaseManager::delete_draft(const std::string& draft_id) const {
    constexpr std::string_view failure = "Database delete failed: ";
    auto connection = pool_->acquire();
    if (!connection) return std::unexpected(internal_error(std::string(failure) + connection.error()));
    // Lives outside the lambda because the lambda can only report success or an error text; the
    // row count has to leave by reference.
    std::int64_t deleted = 0;
    // The history keeps its rows; they stop naming the draft, which the foreign key would otherwise refuse.
    auto outcome =
        (*connection)->in_transaction([&](SqliteConnection& inside) -> std::expected<void, std::string> {
            // Must come before the DELETE, while history rows may still point at the draft. How
            // many rows it changes is ignored, since a draft that was never converted has none.
            auto unlinked = inside.execute(
                "UPDATE conversion_history SET source_draft_id = NULL WHERE source_draft_id = ?", {draft_id});
            if (!unlinked) return std::unexpected(unlinked.error());
            auto removed = inside.execute("DELETE FROM drafts WHERE id = ?", {draft_id});
            if (!removed) return std::unexpected(removed.error());
            deleted = *removed;
            // Also reached when the DELETE matched nothing: for the transaction that is a success,
            // and the zero left in `deleted` tells the difference afterwards.
            return {};
        });
    if (!outcome) return std::unexpected(internal_error(std::string(failure) + outcome.error()));
    if (deleted == 0) return std::unexpected(draft_not_found(draft_id));
    return {};
}

// The parser, the member and the draft_type in the statement belong together: the condition on
// 'tabs' keeps a list of URLs from ever reaching parse_tab_list.
std::expected<records::DraftTabsRecord, AppError> DatabaseManager::get_draft_tabs(
    const std::string& draft_id) const {
    return get_draft<records::DraftTabsRecord, records::parse_tab_list, &records::DraftTabsRecord::tabs>(
        *pool_, "SELECT id, title, created_at, data, source FROM drafts WHERE id = ? AND draft_type = 'tabs'",
        draft_id);
}

// Same path as get_draft_tabs, with the string list parser matched to the 'urls' rows.
std::expected<records::DraftUrlsRecord, AppError> DatabaseManager::get_draft_urls(
    const std::string& draft_id) const {
    return get_draft<records::DraftUrlsRecord, records::parse_string_list, &records::DraftUrlsRecord::urls>(
        *pool_, "SELECT id, title, created_at, data, source FROM drafts WHERE id = ? AND draft_type = 'urls'",
        draft_id);
}

// Gathers the id, the time and the file size first, then writes the row with a single INSERT, so a
// failure at any step leaves no partial row.
std::expected<std::string, AppError> DatabaseManager::add_ebook(
    const std::string& title, const std::string& original_format, const std::string& file_path,
    const std::string& filename, const std::optional<std::string>& conversion_history_id) const {
    auto id = infrastructure::new_uuid_v4();
    if (!id) return std::unexpected(internal_error("Database insert failed: " + id.error()));
    const auto now = unix_seconds_now();
    std::optional<std::int64_t> file_size;
    std::error_code size_error;
    // The overload with an error code does not throw. If the file is missing or cannot be read,
    // `file_size` stays empty, NULL is stored and the book is still added.
    const auto size = std::filesystem::file_size(file_path, size_error);
    if (!size_error) file_size = static_cast<std::int64_t>(size);

    // Values bind by position, so their order must follow the column list exactly. "[]" is the
    // JSON text of an empty tag list and the integer 0 means not a favourite.
    auto inserted =
        execute(*pool_, "Database insert failed: ",
                "INSERT INTO ebooks_library (id, title, original_format, file_path, filename, file_size, "
                "created_at, tags, is_favorite, conversion_history_id) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {*id, title, original_format, file_path, filename, file_size, now, "[]", std::int64_t{0},
                 conversion_history_id});
    if (!inserted) return std::unexpected(inserted.error());
    infrastructure::log_target("quirevane::storage::database")
        ->info("Added ebook '{}' to library with ID: {}", title, *id);
    // Moves the id out of its expected, so this has to stay after the log line, which still reads
    // it.
    return std::move(*id);
}

// A row may be created already finished or still open; the status alone decides whether
// completed_at is filled.
std::expected<std::string, AppError> DatabaseManager::add_conversion_history(
    const std::string& title, const std::string& conversion_type,
    const std::optional<std::string>& source_draft_id, const std::optional<std::string>& file_path,
    const std::optional<std::string>& filename, const std::string& status,
    const std::optional<std::string>& error_message) const {
    auto id = infrastructure::new_uuid_v4();
    if (!id) return std::unexpected(internal_error("Database insert failed: " + id.error()));
    // One clock reading serves both columns. With now = 1000, a row added as "failed" gets
    // created_at 1000 and completed_at 1000, while one added as "processing" gets created_at 1000
    // and a NULL completed_at.
    const auto now = unix_seconds_now();
    const auto completed_at = is_final_status(status) ? std::optional<std::int64_t>(now) : std::nullopt;
    auto inserted =
        execute(*pool_, "Database insert failed: ",
                "INSERT INTO conversion_history (id, title, conversion_type, source_draft_id, file_path, "
                "filename, created_at, completed_at, status, error_message) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {*id, title, conversion_type, source_draft_id, file_path, filename, now, completed_at, status,
                 error_message});
    if (!inserted) return std::unexpected(inserted.error());
    return std::move(*id);
}

// Replaces all the listed columns at once and keeps nothing of their old values, so a caller must
// pass the path and file name again if they should survive. Going back to a status that is not
// final also clears completed_at.
std::expected<void, AppError> DatabaseManager::update_conversion_history(
    const std::string& id, const std::optional<std::string>& file_path,
    const std::optional<std::string>& filename, const std::string& status,
    const std::optional<std::string>& error_message) const {
    const auto completed_at =
        is_final_status(status) ? std::optional<std::int64_t>(unix_seconds_now()) : std::nullopt;
    auto updated =
        execute(*pool_, "Database update failed: ",
                "UPDATE conversion_history SET file_path = ?, filename = ?, completed_at = ?, status = ?, "
                "error_message = ? WHERE id = ?",
                {file_path, filename, completed_at, status, error_message, id});
    if (!updated) return std::unexpected(updated.error());
    // SQLite counts a matched row as changed even when the new values equal the old ones, so zero
    // means that no row has this id.
    if (*updated == 0)
        return std::unexpected(AppError{AppErrorKind::NotFound, "Conversion history " + id + " not found"});
    return {};
}

// A single UPDATE closes the open rows, so they share one completion time and one message. Rows
// with another status are untouched, and having none to close is a success that gives 0.
std::expected<std::size_t, AppError> DatabaseManager::fail_interrupted_conversions(
    const std::string& error_message) const {
    auto updated =
        execute(*pool_, "Database update failed: ",
                "UPDATE conversion_history SET completed_at = ?, status = 'failed', error_message = ? "
                "WHERE status = 'processing'",
                {unix_seconds_now(), error_message});
    if (!updated) return std::unexpected(updated.error());
    return static_cast<std::size_t>(*updated);
}

}  // namespace quirevane::storage
