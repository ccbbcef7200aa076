#pragma once

#include "commands/dispatcher.hpp"

namespace quirevane::commands {

// Every conversion command of the web inputs, as asynchronous commands:
//   convert_tabs_to_epub, convert_urls_to_epub (input from the page);
//   convert_draft_urls_db, convert_draft_tabs_db (drafts of the database);
//   convert_draft_urls_project, convert_draft_tabs_project, convert_stored_urls_project,
//   convert_stored_tabs_project (entries of the file store).
void register_conversion_commands(CommandTable& table);

// The parts of register_conversion_commands, by where the input comes from.
void register_page_conversions(CommandTable& table);
void register_database_draft_conversions(CommandTable& table);
void register_file_store_conversions(CommandTable& table);

}  // namespace quirevane::commands
