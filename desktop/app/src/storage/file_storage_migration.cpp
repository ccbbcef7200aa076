/*
 * Copies drafts kept as files into the drafts table. The command function takes the root under the
 * store's lock, releases it and calls migrate_from_file_storage, which handles the tabs folder and
 * then the urls folder. For each entry, copy_drafts reads draft.json, a reader function for that
 * kind turns it into a DraftRow, and add_draft inserts it. The first failed insert or folder read
 * ends the run, so later drafts are not reached.
 */
#include "storage/file_storage_migration.hpp"

#include <system_error>

#include "common/text_file.hpp"
#include "common/uuid.hpp"
#include "infrastructure/logging.hpp"
#include "records/json/json_io.hpp"
#include "records/projects.hpp"
#include "records/tab_info.hpp"
#include "storage/data_folders.hpp"
#include "storage/storage_support.hpp"

namespace quirevane::storage {

namespace {

namespace fs = std::filesystem;
// What a draft of one kind becomes in its row.
struct DraftRow {
    std::string title;
    std::string source;
    // The list as JSON text, in the form that the drafts table's parser for this kind reads back.
    std::string data;
};

// Parses the whole project file but keeps only what the row needs; the draft's old id and time are
// not carried over.
std::optional<DraftRow> read_tabs_draft(const std::string& text) {
    auto draft = records::parse_draft_tabs_project(text);
    if (!draft) return std::nullopt;
    return DraftRow{std::move(draft->title), std::move(draft->source), records::write_tab_list(draft->tabs)};
}

std::optional<DraftRow> read_urls_draft(const std::string& text) {
    auto draft = records::parse_draft_urls_project(text);
    if (!draft) return std::nullopt;
    return DraftRow{std::move(draft->title), std::move(draft->source), records::write_compact(draft->urls)};
}

// Copies every readable draft of one source folder; unreadable drafts are skipped without a word.
// Each insert stands alone, so rows copied before a failure stay.
std::expected<void, AppError> copy_drafts(const DatabaseManager& database, const fs::path& folder,
                                          std::string_view draft_type,
                                          std::optional<DraftRow> (*read_draft)(const std::string&)) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return std::unexpected(internal_error("Cannot read drafts directory: " + error.message()));
    const auto log = infrastructure::log_target("quirevane::storage::database");
    for (const fs::directory_iterator end; entries != end;) {
        const auto draft_file = entries->path() / "draft.json";
        // Kept apart from `error`, which tracks the iteration. An entry without draft.json, such
        // as a stray file, simply counts as not existing.
        std::error_code missing;
        if (fs::exists(fs::status(draft_file, missing))) {
            auto text = quirevane::common::read_utf8_file(draft_file);
            // Text that cannot be read and text that cannot be parsed both end as an empty row.
            auto row = text ? read_draft(*text) : std::nullopt;
            if (row) {
                auto id = database.add_draft(draft_type, row->title, row->source, row->data);
                if (!id) return std::unexpected(std::move(id.error()));
                log->info("Stored draft {} project '{}' with ID: {}", draft_type, row->title, *id);
            }
        }
        // The error code form does not throw. On failure the iterator becomes the end iterator, so
        // without the check that follows a broken listing would look like a finished one.
        entries.increment(error);
        if (error) return std::unexpected(internal_error("Cannot read directory entry: " + error.message()));
    }
    return {};
}

}  // namespace

std::expected<void, AppError> DatabaseManager::migrate_from_file_storage(
    const fs::path& file_store_root) const {
    const auto drafts = file_store_root / "drafts";
    std::error_code missing;
    // An absent folder means there are no drafts of this kind and is not an error.
    if (fs::exists(fs::status(drafts / "tabs", missing))) {
        if (auto copied = copy_drafts(*this, drafts / "tabs", "tabs", read_tabs_draft); !copied)
            return copied;
    }
    if (fs::exists(fs::status(drafts / "urls", missing))) {
        if (auto copied = copy_drafts(*this, drafts / "urls", "urls", read_urls_draft); !copied)
            return copied;
    }
    infrastructure::log_target("quirevane::storage::database")
        ->info("Data migration from file storage completed");
    return {};
}

std::expected<std::string, std::string> migrate_file_storage_to_db(StorageManagerState& storage,
                                                                   const DatabaseManager& database) {
    // Declared outside the inner block so that the path outlives the guard, whose scope ends
    // before the copying starts.
    fs::path root;
    {
        auto guard = storage.lock();
        if (!guard) return std::unexpected("Failed to lock storage: " + guard.error());
        auto found = file_store_root();
        if (!found) return std::unexpected(found.error().detail);
        root = std::move(*found);
    }
    if (auto moved = database.migrate_from_file_storage(root); !moved) {
        return std::unexpected("Migration failed: " + infrastructure::app_error_message(moved.error()));
    }
    return "File storage data migrated to database successfully";
}

}  // namespace quirevane::storage
