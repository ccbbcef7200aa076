#pragma once

#include "commands/dispatcher.hpp"

namespace quirevane::commands {

// The file store's listings, reads and deletions: list_tabs_projects, list_urls_projects,
// list_draft_tabs_projects, list_draft_urls_projects, get_draft_tabs_project,
// get_draft_urls_project, delete_tabs_project, delete_urls_project, delete_draft_tabs_project,
// delete_draft_urls_project. Each holds the store's lock for its one store call; all run as tasks
// of the run time.
void register_project_commands(CommandTable& table);

}  // namespace quirevane::commands
