/*
 * Feeds four commands through one shared path. Each gives its argument key, its failure texts, a
 * reader and, for drafts, the StorageManager method that deletes the entry.
 * convert_file_store_entry packs these for convert_stored_entry, which calls the reader under the
 * store's lock, runs the engine without it and locks again for a removal. This works because the
 * reader returns an engine call that owns its input and needs nothing more from the store.
 */
#include <string>

#include "commands/conversion_commands.hpp"
#include "commands/conversion_engine.hpp"
#include "commands/conversion_flow.hpp"
#include "storage/storage.hpp"

// Conversions of the file store's entries: no history row, no library row, no usage event and no
// progress events. A draft's folder is removed once its book is written; a project stays.
namespace quirevane::commands {

namespace {

using storage::StorageManager;
using ReadEntry = std::expected<EngineConversion, infrastructure::AppError> (*)(const StorageManager& store,
                                                                                const std::string& id);
using RemoveEntry =
    std::expected<void, infrastructure::AppError> (StorageManager::*)(const std::string& id) const;

// Reads the argument naming the entry, then converts it from the file store; `remove` is null for
// entries that stay.
CommandOutcome convert_file_store_entry(const CommandCall& call, std::string_view id_key,
                                        std::string_view read_failure, std::string_view conversion_failure,
                                        ReadEntry read, RemoveEntry remove) {
    auto id = read_argument<std::string>(call, id_key);
    if (!id) return std::unexpected(std::move(id.error()));
    StoredEntryConversion conversion{read_failure, conversion_failure, {}};
    // For a null `remove` the callback stays empty, which convert_stored_entry takes as the order
    // to keep the entry.
    if (remove != nullptr) {
        // The closure holds its own copy of the id. The result of the removal is dropped because
        // the book is already written, so a failed removal must not fail the command.
        conversion.remove_after_success = [remove, id = *id](const StorageManager& store) {
            (void)(store.*remove)(id);
        };
    }
    return convert_stored_entry(call, conversion,
                                [read, id = *id](const StorageManager& store) { return read(store, id); });
}

// The engine call of an entry that could be read.
template <class Entry, class MakeConversion>
std::expected<EngineConversion, infrastructure::AppError> conversion_of(
    std::expected<Entry, infrastructure::AppError> entry, MakeConversion make) {
    // The error passes through unchanged; convert_stored_entry puts it into the command's
    // read-failure text.
    if (!entry) return std::unexpected(std::move(entry.error()));
    return make(std::move(*entry));
}

// Books of an entry's addresses or tabs under its title, answering `message`.
auto urls_book(std::string_view message) {
    // The generic parameter lets one callable serve draft and project records alike, as long as
    // they have `urls` and `title`. `message` is held as a view until the call, so its text must
    // outlive this lambda.
    return [message](auto entry) {
        return urls_conversion_without_progress(std::move(entry.urls), std::move(entry.title),
                                                std::string(message));
    };
}
auto tabs_book(std::string_view message) {
    // The entry is taken by value, so its tabs, with their picture bytes, can be moved on into the
    // engine call without a copy.
    return [message](auto entry) {
        return tabs_conversion(std::move(entry.tabs), std::move(entry.title), std::string(message));
    };
}

CommandOutcome convert_draft_urls_project(const CommandCall& call) {
    // The lambda captures nothing, which lets it convert to the plain function pointer ReadEntry.
    // Whatever a reader needs must come in through `store` or `id`.
    return convert_file_store_entry(
        call, "draftId", "Failed to get draft project: {}", "Failed to convert draft URLs project: {}",
        [](const StorageManager& store, const std::string& id) {
            return conversion_of(store.get_draft_urls_project(id),
                                 urls_book(records::draft_urls_project_converted_message));
        },
        &StorageManager::delete_draft_urls_project);
}

// For draftId "a1", the reader loads draft a1, tabs_book builds the engine call, and
// delete_draft_tabs_project removes a1 once the book is written. If the engine fails, the draft
// stays and can be converted again.
CommandOutcome convert_draft_tabs_project(const CommandCall& call) {
    return convert_file_store_entry(
        call, "draftId", "Failed to get draft project: {}", "Failed to convert draft tabs project: {}",
        [](const StorageManager& store, const std::string& id) {
            return conversion_of(store.get_draft_tabs_project(id),
                                 tabs_book(records::draft_tabs_project_converted_message));
        },
        &StorageManager::delete_draft_tabs_project);
}

// With nullptr for the removal, the store is locked only for the read, and the same project can be
// converted repeatedly.
CommandOutcome convert_stored_urls_project(const CommandCall& call) {
    return convert_file_store_entry(
        call, "projectId", "Failed to get project: {}", "Failed to convert URLs project: {}",
        [](const StorageManager& store, const std::string& id) {
            return conversion_of(store.get_urls_project(id),
                                 urls_book(records::stored_urls_project_converted_message));
        },
        nullptr);
}

CommandOutcome convert_stored_tabs_project(const CommandCall& call) {
    return convert_file_store_entry(
        call, "projectId", "Failed to get project: {}", "Failed to convert tabs project: {}",
        // The project's images_dir is not read: the pictures come with the tabs.
        [](const StorageManager& store, const std::string& id) {
            return conversion_of(store.get_tabs_project(id),
                                 tabs_book(records::stored_tabs_project_converted_message));
        },
        nullptr);
}

}  // namespace

// The two draft commands read their id from "draftId" and the two stored ones from "projectId", so
// callers must send the key that fits the command.
void register_file_store_conversions(CommandTable& table) {
    register_command(table, "convert_draft_urls_project", CommandMode::Async, convert_draft_urls_project);
    register_command(table, "convert_draft_tabs_project", CommandMode::Async, convert_draft_tabs_project);
    register_command(table, "convert_stored_urls_project", CommandMode::Async, convert_stored_urls_project);
    register_command(table, "convert_stored_tabs_project", CommandMode::Async, convert_stored_tabs_project);
}

}  // namespace quirevane::commands
