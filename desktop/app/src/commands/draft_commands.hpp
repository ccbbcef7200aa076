#pragma once

#include "commands/dispatcher.hpp"

namespace quirevane::commands {

// The drafts of the database: list_draft_urls_db, list_draft_tabs_db, get_draft_urls_db,
// get_draft_tabs_db, delete_draft_db, and migrate_file_storage_to_db, which copies the file
// store's drafts into it. All run as tasks of the run time.
void register_draft_commands(CommandTable& table);

}  // namespace quirevane::commands
