#pragma once

#include "commands/dispatcher.hpp"

namespace quirevane::commands {

// get_ebooks_library, search_ebooks, update_ebook_tags, update_ebook_notes, update_ebook_favorite,
// update_ebook_last_accessed, delete_ebook_from_library: all run as tasks of the run time.
void register_library_commands(CommandTable& table);

}  // namespace quirevane::commands
