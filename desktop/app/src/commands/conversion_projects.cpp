#include <string>

#include "commands/conversion_commands.hpp"
#include "commands/conversion_engine.hpp"
#include "commands/conversion_road.hpp"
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

// Reads the argument naming the entry, then follows the file-store road; `remove` is null for
// entries that stay.
CommandOutcome convert_stored_entry(const CommandCall& call, std::string_view id_key,
                                    std::string_view read_failure, std::string_view conversion_failure,
                                    ReadEntry read, RemoveEntry remove) {
    auto id = read_argument<std::string>(call, id_key);
    if (!id) return std::unexpected(std::move(id.error()));
    FileStoreRoad road{read_failure, conversion_failure, {}};
    if (remove != nullptr) {
        road.remove_after_success = [remove, id = *id](const StorageManager& store) {
            (void)(store.*remove)(id);
        };
    }
    return follow_file_store_road(call, road,
                                  [read, id = *id](const StorageManager& store) { return read(store, id); });
}

template <class Entry>
using Loaded = std::expected<Entry, infrastructure::AppError>;

std::expected<EngineConversion, infrastructure::AppError> read_draft_urls(const StorageManager& store,
                                                                          const std::string& id) {
    Loaded<records::DraftUrlsProject> draft = store.get_draft_urls_project(id);
    if (!draft) return std::unexpected(std::move(draft.error()));
    return silent_urls_conversion(std::move(draft->urls), std::move(draft->title),
                                  std::string(records::draft_urls_project_converted_message));
}

std::expected<EngineConversion, infrastructure::AppError> read_draft_tabs(const StorageManager& store,
                                                                          const std::string& id) {
    Loaded<records::DraftTabsProject> draft = store.get_draft_tabs_project(id);
    if (!draft) return std::unexpected(std::move(draft.error()));
    return tabs_conversion(std::move(draft->tabs), std::move(draft->title),
                           std::string(records::draft_tabs_project_converted_message));
}

std::expected<EngineConversion, infrastructure::AppError> read_stored_urls(const StorageManager& store,
                                                                           const std::string& id) {
    Loaded<records::StoredUrlsProject> project = store.get_urls_project(id);
    if (!project) return std::unexpected(std::move(project.error()));
    return silent_urls_conversion(std::move(project->urls), std::move(project->title),
                                  std::string(records::stored_urls_project_converted_message));
}

// The project's images_dir is not read: the pictures come with the tab records.
std::expected<EngineConversion, infrastructure::AppError> read_stored_tabs(const StorageManager& store,
                                                                           const std::string& id) {
    Loaded<records::StoredTabsProject> project = store.get_tabs_project(id);
    if (!project) return std::unexpected(std::move(project.error()));
    return tabs_conversion(std::move(project->tabs), std::move(project->title),
                           std::string(records::stored_tabs_project_converted_message));
}

CommandOutcome convert_draft_urls_project(const CommandCall& call) {
    return convert_stored_entry(call, "draftId", "Failed to get draft project: {}",
                                "Failed to convert draft URLs project: {}", read_draft_urls,
                                &StorageManager::delete_draft_urls_project);
}

CommandOutcome convert_draft_tabs_project(const CommandCall& call) {
    return convert_stored_entry(call, "draftId", "Failed to get draft project: {}",
                                "Failed to convert draft tabs project: {}", read_draft_tabs,
                                &StorageManager::delete_draft_tabs_project);
}

CommandOutcome convert_stored_urls_project(const CommandCall& call) {
    return convert_stored_entry(call, "projectId", "Failed to get project: {}",
                                "Failed to convert URLs project: {}", read_stored_urls, nullptr);
}

CommandOutcome convert_stored_tabs_project(const CommandCall& call) {
    return convert_stored_entry(call, "projectId", "Failed to get project: {}",
                                "Failed to convert tabs project: {}", read_stored_tabs, nullptr);
}

}  // namespace

void register_file_store_conversions(CommandTable& table) {
    register_command(table, "convert_draft_urls_project", CommandMode::Async, convert_draft_urls_project);
    register_command(table, "convert_draft_tabs_project", CommandMode::Async, convert_draft_tabs_project);
    register_command(table, "convert_stored_urls_project", CommandMode::Async, convert_stored_urls_project);
    register_command(table, "convert_stored_tabs_project", CommandMode::Async, convert_stored_tabs_project);
}

}  // namespace quirevane::commands
