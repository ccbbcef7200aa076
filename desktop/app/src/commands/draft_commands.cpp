/*
 * Answers requests to list, read and delete the database's drafts and to bring the file store's
 * drafts into it. A handler that needs a draft id reads it first; each then makes one call on the
 * managed states and turns the result into JSON text or an error text. The handlers keep no state
 * of their own: they share the database manager reached through the call, and can be dispatched by
 * name once register_draft_commands has filled the table.
 */
#include "commands/draft_commands.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "records/json/json_io.hpp"
#include "records/projects.hpp"
#include "storage/database.hpp"
#include "storage/file_storage_migration.hpp"

namespace quirevane::commands {

namespace {

// Works for either list's record type. The failure text is a runtime format string whose
// placeholder receives the error; an empty list counts as a success and is written as JSON like a
// filled one.
template <typename Record>
CommandOutcome draft_list_answer(std::expected<std::vector<Record>, infrastructure::AppError> drafts,
                                 std::string_view failure) {
    if (!drafts) return std::unexpected(fmt::format(fmt::runtime(failure), drafts.error()));
    return records::write_compact(*drafts);
}

CommandOutcome list_draft_urls_db(const CommandCall& call) {
    return draft_list_answer(call.states.database_manager->list_draft_urls(),
                             "Failed to list draft urls: {}");
}

CommandOutcome list_draft_tabs_db(const CommandCall& call) {
    return draft_list_answer(call.states.database_manager->list_draft_tabs(),
                             "Failed to list draft tabs: {}");
}

CommandOutcome get_draft_urls_db(const CommandCall& call) {
    auto draft_id = read_argument<std::string>(call, "draftId");
    // An id that cannot be read is answered with the reader's own text, before the database is
    // touched.
    if (!draft_id) return std::unexpected(std::move(draft_id.error()));
    auto draft = call.states.database_manager->get_draft_urls(*draft_id);
    if (!draft) return std::unexpected(fmt::format("Failed to get draft urls: {}", draft.error()));
    return records::serialize_draft_urls_record(*draft);
}

CommandOutcome get_draft_tabs_db(const CommandCall& call) {
    auto draft_id = read_argument<std::string>(call, "draftId");
    if (!draft_id) return std::unexpected(std::move(draft_id.error()));
    auto draft = call.states.database_manager->get_draft_tabs(*draft_id);
    if (!draft) return std::unexpected(fmt::format("Failed to get draft tabs: {}", draft.error()));
    return records::serialize_draft_tabs_record(*draft);
}

// History rows that name the draft keep their row and lose the reference (DatabaseManager::delete_draft).
CommandOutcome delete_draft_db(const CommandCall& call) {
    auto draft_id = read_argument<std::string>(call, "draftId");
    if (!draft_id) return std::unexpected(std::move(draft_id.error()));
    if (auto deleted = call.states.database_manager->delete_draft(*draft_id); !deleted)
        return std::unexpected(fmt::format("Failed to delete draft: {}", deleted.error()));
    // The reply must be JSON, so the sentence goes out as a JSON string with its quotation marks,
    // unlike the error texts, which stay plain.
    return json_result("Draft deleted successfully");
}

CommandOutcome migrate_file_storage_to_db(const CommandCall& call) {
    auto moved =
        storage::migrate_file_storage_to_db(*call.states.storage_manager, *call.states.database_manager);
    // Passed on without a prefix, unlike the other handlers' storage errors.
    if (!moved) return std::unexpected(std::move(moved.error()));
    return json_result(*moved);
}

}  // namespace

// Call once per table, since a repeated name aborts the process. Async mode keeps slow database
// work off the calling thread; the running tasks still refer to the dispatcher's states, which
// must outlive them.
void register_draft_commands(CommandTable& table) {
    register_command(table, "list_draft_urls_db", CommandMode::Async, list_draft_urls_db);
    register_command(table, "list_draft_tabs_db", CommandMode::Async, list_draft_tabs_db);
    register_command(table, "get_draft_urls_db", CommandMode::Async, get_draft_urls_db);
    register_command(table, "get_draft_tabs_db", CommandMode::Async, get_draft_tabs_db);
    register_command(table, "delete_draft_db", CommandMode::Async, delete_draft_db);
    register_command(table, "migrate_file_storage_to_db", CommandMode::Async, migrate_file_storage_to_db);
}

}  // namespace quirevane::commands
