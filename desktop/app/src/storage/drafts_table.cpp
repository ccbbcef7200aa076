// The statements on the drafts table.
#include <fmt/format.h>

#include "common/uuid.hpp"
#include "records/projects.hpp"
#include "records/tab_info.hpp"
#include "storage/connection_pool.hpp"
#include "storage/database.hpp"
#include "storage/statement_runner.hpp"
#include "storage/storage_support.hpp"

namespace quirevane::storage {

namespace {

using infrastructure::AppErrorKind;

// Used by both the lookup and the deletion in this namespace, so callers see one text for an
// absent draft.
AppError draft_not_found(const std::string& draft_id) {
    return {AppErrorKind::NotFound, fmt::format("Draft {} not found", draft_id)};
}

// One draft row: `data` is parsed first, then the other columns are read by name.
template <typename Record, auto parse_list, auto list_member>
std::expected<Record, AppError> draft_from_row(const SqlRow& row) {
    auto list = parse_list(row.text("data"));
    // Returns before a record is built, so no caller receives a draft with an empty list standing
    // in for a damaged one.
    if (!list) return std::unexpected(internal_error("Deserialization failed: " + list.error()));
    Record record;
    record.id = row.text("id");
    record.title = row.text("title");
    record.created_at = row.integer("created_at");
    // The pointer to member picks `tabs` or `urls`. The parsed list is moved, as nothing reads it
    // afterwards.
    record.*list_member = std::move(*list);
    record.source = row.text("source");
    return record;
}

// Queries by id and hands the first row to draft_from_row, so single reads and listings turn a row
// into a record by the same rules.
template <typename Record, auto parse_list, auto list_member>
std::expected<Record, AppError> get_draft(ConnectionPool& pool, std::string_view sql,
                                          const std::string& draft_id) {
    auto rows = run_query(pool, sql, {draft_id});
    if (!rows) return std::unexpected(std::move(rows.error()));
    // Must precede front(), which has no valid result on an empty vector.
    if (rows->empty()) return std::unexpected(draft_not_found(draft_id));
    return draft_from_row<Record, parse_list, list_member>(rows->front());
}

// A row whose data does not parse fails the whole listing.
template <typename Record, auto parse_list, auto list_member>
std::expected<std::vector<Record>, AppError> list_drafts(ConnectionPool& pool, std::string_view sql) {
    // No matching rows is a success with an empty vector, unlike get_draft, where it is NotFound.
    auto rows = run_query(pool, sql);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<Record> drafts;
    drafts.reserve(rows->size());
    for (const auto& row : *rows) {
        auto draft = draft_from_row<Record, parse_list, list_member>(row);
        // Drafts already converted are discarded with the local vector; the caller gets either the
        // full list or the error.
        if (!draft) return std::unexpected(std::move(draft.error()));
        drafts.push_back(std::move(*draft));
    }
    return drafts;
}

}  // namespace

// Borrows the connection directly, not through run_change, because both statements must share one
// transaction.
std::expected<void, AppError> DatabaseManager::delete_draft(const std::string& draft_id) const {
    constexpr std::string_view failure = "Database delete failed: ";
    auto connection = pool_->acquire();
    if (!connection) return std::unexpected(internal_error(std::string(failure) + connection.error()));
    // Filled inside the lambda and read after the transaction, as the lambda's own result carries
    // no count.
    std::int64_t deleted = 0;
    // The history keeps its rows; they stop naming the draft, which the foreign key would otherwise refuse.
    auto outcome =
        (*connection)->in_transaction([&](SqliteConnection& inside) -> std::expected<void, std::string> {
            // Goes first so that no history row still names the draft when the DELETE runs.
            auto unlinked = inside.execute(
                "UPDATE conversion_history SET source_draft_id = NULL WHERE source_draft_id = ?", {draft_id});
            if (!unlinked) return std::unexpected(unlinked.error());
            auto removed = inside.execute("DELETE FROM drafts WHERE id = ?", {draft_id});
            if (!removed) return std::unexpected(removed.error());
            deleted = *removed;
            return {};
        });
    if (!outcome) return std::unexpected(internal_error(std::string(failure) + outcome.error()));
    // An unknown id passes through both statements without an error and changes nothing; only the
    // count reveals it.
    if (deleted == 0) return std::unexpected(draft_not_found(draft_id));
    return {};
}

// The statement must select every column that draft_from_row reads by name, and its draft_type
// must fit the parser given here.
std::expected<records::DraftTabsRecord, AppError> DatabaseManager::get_draft_tabs(
    const std::string& draft_id) const {
    return get_draft<records::DraftTabsRecord, records::parse_tab_list, &records::DraftTabsRecord::tabs>(
        *pool_, "SELECT id, title, created_at, data, source FROM drafts WHERE id = ? AND draft_type = 'tabs'",
        draft_id);
}

// The 'urls' counterpart: data is read as a list of strings, and the id of a tabs draft gives
// NotFound.
std::expected<records::DraftUrlsRecord, AppError> DatabaseManager::get_draft_urls(
    const std::string& draft_id) const {
    return get_draft<records::DraftUrlsRecord, records::parse_string_list, &records::DraftUrlsRecord::urls>(
        *pool_, "SELECT id, title, created_at, data, source FROM drafts WHERE id = ? AND draft_type = 'urls'",
        draft_id);
}

// Sorting is left to SQLite. created_at is written in whole seconds, so drafts added within the
// same second have no fixed order among themselves.
std::expected<std::vector<records::DraftTabsRecord>, AppError> DatabaseManager::list_draft_tabs() const {
    return list_drafts<records::DraftTabsRecord, records::parse_tab_list, &records::DraftTabsRecord::tabs>(
        *pool_,
        "SELECT id, title, created_at, data, source FROM drafts WHERE draft_type = 'tabs' ORDER BY "
        "created_at DESC");
}

// Reads only the 'urls' rows, so a damaged tabs draft cannot make this listing fail.
std::expected<std::vector<records::DraftUrlsRecord>, AppError> DatabaseManager::list_draft_urls() const {
    return list_drafts<records::DraftUrlsRecord, records::parse_string_list, &records::DraftUrlsRecord::urls>(
        *pool_,
        "SELECT id, title, created_at, data, source FROM drafts WHERE draft_type = 'urls' ORDER BY "
        "created_at DESC");
}

// `draft_type` must be exactly "tabs" or "urls", because the reads filter on those words, and
// `data` must be text that the matching parser accepts. Neither is checked before the insert.
std::expected<std::string, AppError> DatabaseManager::add_draft(std::string_view draft_type,
                                                                const std::string& title,
                                                                const std::string& source,
                                                                const std::string& data) const {
    const std::string id = quirevane::common::random_uuid();
    // The values follow the order of the column list; the time is taken at the insert, so a copied
    // draft counts as new.
    auto inserted = run_change(
        *pool_, "Database insert failed: ",
        "INSERT INTO drafts (id, title, draft_type, source, created_at, data) VALUES (?, ?, ?, ?, ?, ?)",
        {id, title, draft_type, source, unix_seconds_now(), data});
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    return id;
}

}  // namespace quirevane::storage
