/*
 * Answers two queries about past conversions from the database: the list of history rows and the
 * totals by outcome. Each handler asks the shared database manager held in the call's states,
 * turns an error into the command's failure text and otherwise returns JSON. The handlers become
 * callable only once register_history_commands has put them into the command table.
 */
#include "commands/history_commands.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "records/command_results.hpp"
#include "records/json/json_io.hpp"
#include "storage/database.hpp"

namespace quirevane::commands {

namespace {

CommandOutcome get_conversion_history(const CommandCall& call) {
    auto limit = read_optional_argument<std::int64_t>(call, "limit");
    if (!limit) return std::unexpected(std::move(limit.error()));
    // The check above catches a limit that could not be read; an absent one gets here as an empty
    // optional.
    auto history = call.states.database_manager->list_conversion_history(*limit);
    if (!history)
        return std::unexpected(fmt::format("Failed to get conversion history: {}", history.error()));
    return records::write_compact(*history);
}

// [total, success, failed], each the unsigned number of the counted bits.
CommandOutcome get_conversion_statistics(const CommandCall& call) {
    auto counts = call.states.database_manager->conversion_statistics();
    if (!counts) return std::unexpected(fmt::format("Failed to get statistics: {}", counts.error()));
    // The array carries no names, so the order is the contract: 10 conversions with 8 successes
    // and 2 failures answer [10,8,2].
    return json_result(std::array<std::uint64_t, 3>{static_cast<std::uint64_t>(counts->total),
                                                    static_cast<std::uint64_t>(counts->success),
                                                    static_cast<std::uint64_t>(counts->failed)});
}

}  // namespace

void register_history_commands(CommandTable& table) {
    register_command(table, "get_conversion_history", CommandMode::Async, get_conversion_history);
    register_command(table, "get_conversion_statistics", CommandMode::Async, get_conversion_statistics);
}

}  // namespace quirevane::commands
