#include "commands/history_commands.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/statement_runner.hpp"
#include "records/command_results.hpp"
#include "records/json_io.hpp"

namespace quirevane::commands {

namespace {

// The count statement's text is kept as it stands, line breaks and indentation included.
constexpr std::string_view statistics_sql =
    "SELECT\n"
    "                COUNT(*) as total,\n"
    "                SUM(CASE WHEN status = 'success' THEN 1 ELSE 0 END) as success,\n"
    "                SUM(CASE WHEN status = 'failed' THEN 1 ELSE 0 END) as failed\n"
    "             FROM conversion_history";

records::ConversionHistoryRecord history_from_row(const storage::SqlRow& row) {
    records::ConversionHistoryRecord entry;
    entry.id = row.text("id");
    entry.title = row.text("title");
    entry.conversion_type = row.text("conversion_type");
    entry.source_draft_id = row.optional_text("source_draft_id");
    entry.file_path = row.optional_text("file_path");
    entry.filename = row.optional_text("filename");
    entry.created_at = static_cast<std::uint64_t>(row.integer("created_at"));
    entry.completed_at = as_unsigned(row.optional_integer("completed_at"));
    entry.status = row.text("status");
    entry.error_message = row.optional_text("error_message");
    return entry;
}

CommandOutcome get_conversion_history(const CommandCall& call) {
    auto limit = read_optional_argument<std::int64_t>(call, "limit");
    if (!limit) return std::unexpected(std::move(limit.error()));
    std::string sql = "SELECT * FROM conversion_history ORDER BY created_at DESC";
    if (*limit) sql += fmt::format(" LIMIT {}", **limit);
    auto rows = query_rows(*call.states.database_manager, sql);
    if (!rows) return std::unexpected(fmt::format("Failed to get conversion history: {}", rows.error()));
    std::vector<records::ConversionHistoryRecord> history;
    history.reserve(rows->size());
    for (const auto& row : *rows) history.push_back(history_from_row(row));
    return records::write_compact(history);
}

// [total, success, failed]; the sums of an empty table are NULL and count as 0.
CommandOutcome get_conversion_statistics(const CommandCall& call) {
    auto rows = query_rows(*call.states.database_manager, statistics_sql);
    if (!rows) return std::unexpected(fmt::format("Failed to get statistics: {}", rows.error()));
    std::array<std::uint64_t, 3> counts{};
    if (!rows->empty()) {
        const auto& row = rows->front();
        counts = {static_cast<std::uint64_t>(row.integer("total")),
                  static_cast<std::uint64_t>(row.integer("success")),
                  static_cast<std::uint64_t>(row.integer("failed"))};
    }
    return json_result(counts);
}

}  // namespace

void register_history_commands(CommandTable& table) {
    register_command(table, "get_conversion_history", CommandMode::Async, get_conversion_history);
    register_command(table, "get_conversion_statistics", CommandMode::Async, get_conversion_statistics);
}

}  // namespace quirevane::commands
