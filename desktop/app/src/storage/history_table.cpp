// The statements on the conversion_history table.
#include <fmt/format.h>

#include "common/uuid.hpp"
#include "storage/database.hpp"
#include "storage/statement_runner.hpp"
#include "storage/storage_support.hpp"

namespace quirevane::storage {

namespace {

using infrastructure::AppErrorKind;

// The count statement's text is kept as it stands, line breaks and indentation included.
constexpr std::string_view statistics_sql =
    "SELECT\n"
    "                COUNT(*) as total,\n"
    "                SUM(CASE WHEN status = 'success' THEN 1 ELSE 0 END) as success,\n"
    "                SUM(CASE WHEN status = 'failed' THEN 1 ELSE 0 END) as failed\n"
    "             FROM conversion_history";

// Only the two final statuses, byte for byte, carry a completion time.
bool is_final_status(const std::string& status) {
    return status == "success" || status == "failed";
}

// Reads columns by name, so the order in which SELECT * delivers them does not matter. Columns
// that may hold NULL go through the optional readers, which keeps an absent value apart from an
// empty text.
records::ConversionHistoryRecord history_from_row(const SqlRow& row) {
    records::ConversionHistoryRecord entry;
    entry.id = row.text("id");
    entry.title = row.text("title");
    entry.conversion_type = row.text("conversion_type");
    entry.source_draft_id = row.optional_text("source_draft_id");
    entry.file_path = row.optional_text("file_path");
    entry.filename = row.optional_text("filename");
    entry.created_at = row.integer("created_at");
    entry.completed_at = row.optional_integer("completed_at");
    entry.status = row.text("status");
    entry.error_message = row.optional_text("error_message");
    return entry;
}

}  // namespace

// The status decides whether the row starts open or closed; the new id is what the caller needs
// later to close it through update_conversion_history.
std::expected<std::string, AppError> DatabaseManager::add_conversion_history(
    const std::string& title, const std::string& conversion_type,
    const std::optional<std::string>& source_draft_id, const std::optional<std::string>& file_path,
    const std::optional<std::string>& filename, const std::string& status,
    const std::optional<std::string>& error_message) const {
    const std::string id = quirevane::common::random_uuid();
    // Read once, so that a row added in a final status has equal created_at and completed_at
    // values.
    const auto now = unix_seconds_now();
    const auto completed_at = is_final_status(status) ? std::optional<std::int64_t>(now) : std::nullopt;
    auto inserted =
        run_change(*pool_, "Database insert failed: ",
                   "INSERT INTO conversion_history (id, title, conversion_type, source_draft_id, file_path, "
                   "filename, created_at, completed_at, status, error_message) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {id, title, conversion_type, source_draft_id, file_path, filename, now, completed_at,
                    status, error_message});
    if (!inserted) return std::unexpected(inserted.error());
    return id;
}

// Writes every listed column on each call, so an absent path or error erases the stored one, and a
// status that is not final resets completed_at to NULL.
std::expected<void, AppError> DatabaseManager::update_conversion_history(
    const std::string& id, const std::optional<std::string>& file_path,
    const std::optional<std::string>& filename, const std::string& status,
    const std::optional<std::string>& error_message) const {
    const auto completed_at =
        is_final_status(status) ? std::optional<std::int64_t>(unix_seconds_now()) : std::nullopt;
    auto updated =
        run_change(*pool_, "Database update failed: ",
                   "UPDATE conversion_history SET file_path = ?, filename = ?, completed_at = ?, status = ?, "
                   "error_message = ? WHERE id = ?",
                   {file_path, filename, completed_at, status, error_message, id});
    if (!updated) return std::unexpected(updated.error());
    // The statement itself succeeds when no row matches, so the count is the only sign of an
    // unknown id.
    if (*updated == 0)
        return std::unexpected(
            AppError{AppErrorKind::NotFound, fmt::format("Conversion history {} not found", id)});
    return {};
}

std::expected<std::vector<records::ConversionHistoryRecord>, AppError>
DatabaseManager::list_conversion_history(std::optional<std::int64_t> limit) const {
    std::string sql = "SELECT * FROM conversion_history ORDER BY created_at DESC";
    // The limit is an integer, so only digits and perhaps a minus sign can enter the text: 5 gives
    // " LIMIT 5". Without a limit the clause is left out.
    if (limit) sql += fmt::format(" LIMIT {}", *limit);
    return query_records<records::ConversionHistoryRecord>(*pool_, sql, {}, history_from_row);
}

// The sums of an empty table are NULL and count as 0.
std::expected<ConversionStatistics, AppError> DatabaseManager::conversion_statistics() const {
    auto rows = run_query(*pool_, statistics_sql);
    if (!rows) return std::unexpected(std::move(rows.error()));
    // An aggregate without GROUP BY yields one row even for an empty table; this guard keeps
    // front() valid in any case.
    if (rows->empty()) return ConversionStatistics{};
    const auto& row = rows->front();
    // The total also counts runs that are in neither final status. With three successes, one
    // failure and one run still processing, the result is 5, 3 and 1.
    return ConversionStatistics{row.integer("total"), row.integer("success"), row.integer("failed")};
}

// Builds the statement and its values side by side and runs one UPDATE, so the closed rows share
// one time and one message. An id in `books_written` only shields its row; the row stays
// "processing" for the caller to settle.
std::expected<std::size_t, AppError> DatabaseManager::fail_interrupted_conversions(
    const std::string& error_message, const std::vector<std::string>& books_written) const {
    std::string sql =
        "UPDATE conversion_history SET completed_at = ?, status = 'failed', error_message = ? "
        "WHERE status = 'processing'";
    // The time and the message come first because their placeholders precede those of the ids in
    // the finished statement.
    std::vector<SqlValue> values = {unix_seconds_now(), error_message};
    // With no ids the clause is omitted and every "processing" row is closed.
    if (!books_written.empty()) {
        std::string placeholders;
        for (const std::string& id : books_written) {
            // Adds one placeholder per id, so the ids are bound as values and never become part of
            // the text. Two ids give " AND id NOT IN (?, ?)" and four bound values in total.
            placeholders += placeholders.empty() ? "?" : ", ?";
            values.emplace_back(id);
        }
        sql += fmt::format(" AND id NOT IN ({})", placeholders);
    }
    auto updated = run_change(*pool_, "Database update failed: ", sql, values);
    if (!updated) return std::unexpected(updated.error());
    return static_cast<std::size_t>(*updated);
}

// Tells whether the row is still open, with an error only when the query itself fails.
std::expected<bool, AppError> DatabaseManager::is_conversion_running(const std::string& history_id) const {
    auto rows = run_query(*pool_, "SELECT status FROM conversion_history WHERE id = ?", {history_id});
    if (!rows) return std::unexpected(std::move(rows.error()));
    // A missing row counts as not running; the emptiness test must come first because front()
    // needs a row.
    return !rows->empty() && rows->front().text("status") == "processing";
}

}  // namespace quirevane::storage
