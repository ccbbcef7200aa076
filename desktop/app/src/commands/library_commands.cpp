/*
 * Serves the page's commands on the ebook library: listing, searching, editing single fields of a
 * book and deleting it. Each handler reads its arguments first and returns the read error before
 * the database is touched. It then calls the shared database manager and hands the outcome to one
 * of two helpers, one for commands that answer with books and one for those that answer with a
 * fixed sentence. The table entries at the end bind the handlers to the names the page uses.
 */
#include "commands/library_commands.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json/json_io.hpp"
#include "storage/database.hpp"

namespace quirevane::commands {

namespace {

using infrastructure::AppError;

// The book list as the page receives it, or the command's failure text around the error.
CommandOutcome book_list_answer(std::expected<std::vector<records::EbookRecord>, AppError> books,
                                std::string_view failure) {
    // The template arrives as a parameter, so fmt cannot check it while compiling. It needs
    // exactly one "{}": without it the error's text is lost, and with a second one fmt throws a
    // format_error.
    if (!books) return std::unexpected(fmt::format(fmt::runtime(failure), books.error()));
    return records::write_compact(*books);
}

// The counterpart of book_list_answer for changes that yield no value: success becomes the given
// sentence as a JSON string, an error goes into the failure template under the same "{}" rule.
CommandOutcome confirmation(std::expected<void, AppError> done, std::string_view failure,
                            std::string_view success) {
    if (!done) return std::unexpected(fmt::format(fmt::runtime(failure), done.error()));
    return json_result(success);
}

CommandOutcome get_ebooks_library(const CommandCall& call) {
    auto limit = read_optional_argument<std::int64_t>(call, "limit");
    if (!limit) return std::unexpected(std::move(limit.error()));
    // An empty optional inside `limit` means the caller set none and is passed on as such.
    return book_list_answer(call.states.database_manager->list_ebooks(*limit),
                            "Failed to get ebooks library: {}");
}

CommandOutcome search_ebooks_command(const CommandCall& call) {
    auto query = read_argument<std::string>(call, "query");
    if (!query) return std::unexpected(std::move(query.error()));
    return book_list_answer(call.states.database_manager->search_ebooks(*query),
                            "Failed to search ebooks: {}");
}

CommandOutcome update_ebook_tags_command(const CommandCall& call) {
    auto ebook_id = read_argument<std::string>(call, "ebookId");
    if (!ebook_id) return std::unexpected(std::move(ebook_id.error()));
    auto tags = read_argument<std::vector<std::string>>(call, "tags");
    // Both arguments must be readable before the update runs, so a malformed tag list leaves the
    // book as it was. An empty list is a valid argument and is passed on.
    if (!tags) return std::unexpected(std::move(tags.error()));
    return confirmation(call.states.database_manager->update_ebook_tags(*ebook_id, *tags),
                        "Failed to update tags: {}", "Ebook tags updated successfully");
}

CommandOutcome update_ebook_notes_command(const CommandCall& call) {
    auto ebook_id = read_argument<std::string>(call, "ebookId");
    if (!ebook_id) return std::unexpected(std::move(ebook_id.error()));
    auto notes = read_optional_argument<std::string>(call, "notes");
    // Two layers are at work: the expected fails when the argument cannot be read, while the
    // optional inside it is empty when the caller gave no notes. Only the first stops the command;
    // the second reaches the database as "no notes".
    if (!notes) return std::unexpected(std::move(notes.error()));
    return confirmation(call.states.database_manager->update_ebook_notes(*ebook_id, *notes),
                        "Failed to update notes: {}", "Ebook notes updated successfully");
}

CommandOutcome update_ebook_last_accessed_command(const CommandCall& call) {
    auto ebook_id = read_argument<std::string>(call, "ebookId");
    if (!ebook_id) return std::unexpected(std::move(ebook_id.error()));
    return confirmation(call.states.database_manager->update_ebook_last_accessed(*ebook_id),
                        "Failed to update last accessed: {}", "Ebook last accessed updated successfully");
}

CommandOutcome update_ebook_favorite_command(const CommandCall& call) {
    auto ebook_id = read_argument<std::string>(call, "ebookId");
    if (!ebook_id) return std::unexpected(std::move(ebook_id.error()));
    auto is_favorite = read_argument<bool>(call, "isFavorite");
    // This tests whether the argument was read, not the flag itself. A caller sending false passes
    // the check, and *is_favorite below carries the false.
    if (!is_favorite) return std::unexpected(std::move(is_favorite.error()));
    return confirmation(call.states.database_manager->update_ebook_favorite(*ebook_id, *is_favorite),
                        "Failed to update favorite: {}", "Ebook favorite status updated successfully");
}

CommandOutcome delete_ebook_from_library(const CommandCall& call) {
    auto ebook_id = read_argument<std::string>(call, "ebookId");
    if (!ebook_id) return std::unexpected(std::move(ebook_id.error()));
    auto delete_file = read_argument<bool>(call, "deleteFile");
    // As with the favorite flag, only an unreadable argument stops here; false goes on and removes
    // the book without asking for its file to be deleted. The flag is required, so the caller has
    // to decide about the file each time.
    if (!delete_file) return std::unexpected(std::move(delete_file.error()));
    return confirmation(call.states.database_manager->delete_ebook(*ebook_id, *delete_file),
                        "Failed to delete ebook: {}", "Ebook deleted from library successfully");
}

}  // namespace

void register_library_commands(CommandTable& table) {
    register_command(table, "get_ebooks_library", CommandMode::Async, get_ebooks_library);
    // The string is the name callers use, and it differs from the handler's own name here and in
    // the update entries. Renaming a handler is harmless; changing the string breaks its callers.
    register_command(table, "search_ebooks", CommandMode::Async, search_ebooks_command);
    register_command(table, "update_ebook_tags", CommandMode::Async, update_ebook_tags_command);
    register_command(table, "update_ebook_notes", CommandMode::Async, update_ebook_notes_command);
    register_command(table, "update_ebook_last_accessed", CommandMode::Async,
                     update_ebook_last_accessed_command);
    register_command(table, "update_ebook_favorite", CommandMode::Async, update_ebook_favorite_command);
    register_command(table, "delete_ebook_from_library", CommandMode::Async, delete_ebook_from_library);
}

}  // namespace quirevane::commands
