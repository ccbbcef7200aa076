/*
 * Turns a stored draft into a book. Each command supplies a DatabaseManager getter, the kind and
 * texts of its draft, and a callable that makes an EngineConversion from it.
 * convert_database_draft reads the draft and passes the result to convert_and_record, which runs
 * the engine and does the book-keeping.
 */
#include <fmt/format.h>

#include <string>

#include "commands/conversion_commands.hpp"
#include "commands/conversion_engine.hpp"
#include "commands/conversion_flow.hpp"
#include "storage/database.hpp"

// Conversions of the drafts kept in the database. Both are recorded conversions with the draft as
// the history row's source, and remove the draft once its book is written.
namespace quirevane::commands {

namespace {

template <class Draft>
using DraftReader =
    std::expected<Draft, infrastructure::AppError> (storage::DatabaseManager::*)(const std::string&) const;

// Reads the draft named by `draftId` and converts it with the engine call `make` builds.
template <class Draft, class MakeConversion>
CommandOutcome convert_database_draft(const CommandCall& call, DraftReader<Draft> read_draft,
                                      const char* kind, std::string_view failure_template,
                                      MakeConversion make) {
    auto draft_id = read_argument<std::string>(call, "draftId");
    if (!draft_id) return std::unexpected(std::move(draft_id.error()));
    // A missing argument or a failed read returns before convert_and_record opens its history row,
    // so neither leaves an entry in the history.
    auto draft = (call.states.database_manager.get()->*read_draft)(*draft_id);
    if (!draft) return std::unexpected(fmt::format("Failed to get draft: {}", draft.error()));

    // Built before the draft is moved into `make`, because the title is read here. The id makes
    // convert_and_record remove the draft, which it does only after the engine succeeds;
    // std::nullopt means that no usage event is sent.
    RecordedWebConversion conversion{{draft->title, kind, *draft_id}, failure_template, std::nullopt};
    return convert_and_record(call, conversion, make(std::move(*draft)));
}

CommandOutcome convert_draft_urls_db(const CommandCall& call) {
    return convert_database_draft<records::DraftUrlsRecord>(
        call, &storage::DatabaseManager::get_draft_urls, "urls", "Failed to convert draft urls: {}",
        [](records::DraftUrlsRecord draft) {
            return urls_conversion_without_progress(std::move(draft.urls), std::move(draft.title),
                                                    std::string(records::draft_urls_db_converted_message));
        });
}

CommandOutcome convert_draft_tabs_db(const CommandCall& call) {
    return convert_database_draft<records::DraftTabsRecord>(
        call, &storage::DatabaseManager::get_draft_tabs, "tabs", "Failed to convert draft tabs: {}",
        [](records::DraftTabsRecord draft) {
            // tabs_conversion translates the tabs as soon as it is called, so the returned engine
            // call owns its input and no longer needs the draft.
            return tabs_conversion(std::move(draft.tabs), std::move(draft.title),
                                   std::string(records::draft_tabs_db_converted_message));
        });
}

}  // namespace

void register_database_draft_conversions(CommandTable& table) {
    register_command(table, "convert_draft_urls_db", CommandMode::Async, convert_draft_urls_db);
    register_command(table, "convert_draft_tabs_db", CommandMode::Async, convert_draft_tabs_db);
}

}  // namespace quirevane::commands
