/*
 * Finds, reads, lists and deletes entries kept as one folder per id, and turns draft records into
 * JSON text. The public methods pick an EntryKind, and for reads a record type with its parser,
 * then leave the checks and error texts to read_entry, list_entries or delete_entry. Listing calls
 * read_entry for each folder it meets, so a listed entry has passed the same checks as one fetched
 * by id. An id must prove to be a plain folder name before it is joined to a path, and the place
 * is then tested against the root.
 */
#include "storage/storage.hpp"

#include <algorithm>
#include <system_error>

#include "common/text_file.hpp"
#include "infrastructure/platform.hpp"
#include "records/json/json_io.hpp"
#include "storage/data_folders.hpp"
#include "storage/entry_path.hpp"
#include "storage/storage_support.hpp"

namespace quirevane::storage {

namespace {

namespace fs = std::filesystem;
using infrastructure::AppErrorKind;

// Where one kind of entry lives and how its messages name it.
struct EntryKind {
    fs::path folder;             // under the root
    std::string_view file_name;  // inside the entry folder
    std::string_view word;       // "Project" or "Draft"
    std::string_view lower_word;
    std::string_view listing_failure;
};

// The members are filled in by position, so the order of values must follow EntryKind. Both draft
// kinds share their file name and wording and differ in the folder alone, so their messages do not
// tell them apart.
const EntryKind tabs_projects{"tabs", "project.json", "Project", "project", "Cannot read tabs directory: "};
const EntryKind urls_projects{"urls", "project.json", "Project", "project", "Cannot read urls directory: "};
const EntryKind draft_tabs{fs::path("drafts") / "tabs", "draft.json", "Draft", "draft",
                           "Cannot read drafts directory: "};
const EntryKind draft_urls{fs::path("drafts") / "urls", "draft.json", "Draft", "draft",
                           "Cannot read drafts directory: "};

// Follows links, so a link whose target is missing counts as absent. A look that fails, for
// instance because access is denied, also gives false, and the callers then treat the path as not
// there.
bool something_exists(const fs::path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    return !error && fs::exists(status);
}

// Used alike for a malformed id, a path outside the root and a missing entry, so the caller gets
// the same words for each: id "abc" of a draft kind gives "Draft abc not found".
AppError entry_not_found(const EntryKind& kind, const std::string& id) {
    return AppError{AppErrorKind::NotFound, std::string(kind.word) + " " + id + " not found"};
}

// `parse` is a function chosen at compile time that turns the file's text into a Record or an
// error text. A missing file is NotFound, while one that is there but cannot be read or parsed is
// Internal, which lets a caller tell absence from damage.
template <typename Record, auto parse>
std::expected<Record, AppError> read_entry(const fs::path& root, const EntryKind& kind,
                                           const std::string& id) {
    // Has to come before the join below: joining an absolute path would replace the root
    // altogether, and ".." would climb out of the kind's folder.
    if (!is_plain_folder_name(id)) return std::unexpected(entry_not_found(kind, id));
    const auto file = root / kind.folder / id / kind.file_name;
    if (!something_exists(file) || !lies_inside(root, file))
        return std::unexpected(entry_not_found(kind, id));

    auto text = quirevane::common::read_utf8_file(file);
    if (!text) {
        return std::unexpected(
            internal_error("Cannot read " + std::string(kind.lower_word) + " file: " + text.error()));
    }
    auto record = parse(*text);
    if (!record) {
        return std::unexpected(
            internal_error("Cannot parse " + std::string(kind.lower_word) + " file: " + record.error()));
    }
    return std::move(*record);
}

template <typename Record, auto parse>
std::expected<std::vector<Record>, AppError> list_entries(const fs::path& root, const EntryKind& kind) {
    const auto folder = root / kind.folder;
    // A kind whose folder is not there has no entries; that is an empty list and not a failure.
    if (!something_exists(folder)) return std::vector<Record>{};

    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return std::unexpected(internal_error(std::string(kind.listing_failure) + error.message()));

    std::vector<Record> records;
    // The step stands at the foot of the body and not in the loop head, because it reports through
    // `error`, which has to be checked after each step.
    for (const fs::directory_iterator end; entries != end;) {
        // Kept apart from `error`, so an entry whose type cannot be read is skipped and does not
        // end the listing.
        std::error_code type_error;
        // Judged without following links: a linked folder is passed over.
        if (fs::is_directory(entries->symlink_status(type_error)) && !type_error) {
            const auto id = infrastructure::platform::path_to_utf8(entries->path().filename());
            // A failed read is dropped without a message, so one damaged file does not hide the
            // other entries.
            if (auto record = read_entry<Record, parse>(root, kind, id))
                records.push_back(std::move(*record));
        }
        entries.increment(error);
        // A failed step leaves the iterator equal to the end, so without this test a listing cut
        // short would pass for a complete one.
        if (error) return std::unexpected(internal_error("Cannot read directory entry: " + error.message()));
    }
    // Sorts downwards by created_at: times 5, 9, 5 come out as 9, 5, 5, the two fives still in the
    // order the directory gave them.
    std::ranges::stable_sort(records, std::ranges::greater{}, &Record::created_at);
    return records;
}

std::expected<void, AppError> delete_entry(const fs::path& root, const EntryKind& kind,
                                           const std::string& id) {
    // An id that is no plain folder name, whose folder leads outside the store, or whose folder
    // is not there (never was, or deleted already) names no entry.
    if (!is_plain_folder_name(id)) return std::unexpected(entry_not_found(kind, id));
    const auto entry = root / kind.folder / id;
    const auto cannot_delete = [&](const std::error_code& error) {
        return std::unexpected(
            internal_error("Cannot delete " + std::string(kind.lower_word) + ": " + error.message()));
    };
    std::error_code error;
    // Looks at the entry itself and not at a link's target, so a link that points nowhere can
    // still be deleted.
    const auto status = fs::symlink_status(entry, error);
    // Tested before `error`, because a missing path may set the error code too and must answer
    // NotFound, not Internal.
    if (status.type() == fs::file_type::not_found) return std::unexpected(entry_not_found(kind, id));
    if (error) return cannot_delete(error);
    // The entry itself may be a link (removed as such); the folder holding it must not lead elsewhere.
    if (!lies_inside(root, entry.parent_path())) return std::unexpected(entry_not_found(kind, id));
    // Counts what was removed: a folder holding just its JSON file gives 2, a link gives 1, and a
    // path that has vanished gives 0 without an error.
    const auto removed = fs::remove_all(entry, error);
    if (error) return cannot_delete(error);
    // Gone between the look and the removal: another delete took it.
    if (removed == 0) return std::unexpected(entry_not_found(kind, id));
    return {};
}

}  // namespace

// Only the root is created here. The folders of the kinds are not, which is why the listing
// accepts a missing one.
std::expected<StorageManager, AppError> StorageManager::open() {
    auto root = file_store_root();
    if (!root) return std::unexpected(root.error());
    if (!something_exists(*root)) {
        std::error_code error;
        fs::create_directories(*root, error);
        if (error)
            return std::unexpected(internal_error("Cannot create storage directory: " + error.message()));
    }
    return StorageManager(std::move(*root));
}

std::expected<records::StoredTabsProject, AppError> StorageManager::get_tabs_project(
    const std::string& id) const {
    return read_entry<records::StoredTabsProject, records::parse_stored_tabs_project>(root_, tabs_projects,
                                                                                      id);
}

std::expected<records::StoredUrlsProject, AppError> StorageManager::get_urls_project(
    const std::string& id) const {
    return read_entry<records::StoredUrlsProject, records::parse_stored_urls_project>(root_, urls_projects,
                                                                                      id);
}

std::expected<records::DraftTabsProject, AppError> StorageManager::get_draft_tabs_project(
    const std::string& id) const {
    return read_entry<records::DraftTabsProject, records::parse_draft_tabs_project>(root_, draft_tabs, id);
}

std::expected<records::DraftUrlsProject, AppError> StorageManager::get_draft_urls_project(
    const std::string& id) const {
    return read_entry<records::DraftUrlsProject, records::parse_draft_urls_project>(root_, draft_urls, id);
}

std::expected<std::vector<records::StoredTabsProject>, AppError> StorageManager::list_tabs_projects() const {
    return list_entries<records::StoredTabsProject, records::parse_stored_tabs_project>(root_, tabs_projects);
}

std::expected<std::vector<records::StoredUrlsProject>, AppError> StorageManager::list_urls_projects() const {
    return list_entries<records::StoredUrlsProject, records::parse_stored_urls_project>(root_, urls_projects);
}

std::expected<std::vector<records::DraftTabsProject>, AppError> StorageManager::list_draft_tabs_projects()
    const {
    return list_entries<records::DraftTabsProject, records::parse_draft_tabs_project>(root_, draft_tabs);
}

std::expected<std::vector<records::DraftUrlsProject>, AppError> StorageManager::list_draft_urls_projects()
    const {
    return list_entries<records::DraftUrlsProject, records::parse_draft_urls_project>(root_, draft_urls);
}

std::expected<void, AppError> StorageManager::delete_tabs_project(const std::string& id) const {
    return delete_entry(root_, tabs_projects, id);
}

std::expected<void, AppError> StorageManager::delete_urls_project(const std::string& id) const {
    return delete_entry(root_, urls_projects, id);
}

std::expected<void, AppError> StorageManager::delete_draft_tabs_project(const std::string& id) const {
    return delete_entry(root_, draft_tabs, id);
}

std::expected<void, AppError> StorageManager::delete_draft_urls_project(const std::string& id) const {
    return delete_entry(root_, draft_urls, id);
}

std::string draft_tabs_project_to_json(records::DraftTabsProject project) {
    return records::serialize_draft_tabs_project(project);
}

std::string draft_urls_project_to_json(records::DraftUrlsProject project) {
    return records::serialize_draft_urls_project(project);
}

std::string draft_tabs_record_to_json(records::DraftTabsRecord record) {
    return records::serialize_draft_tabs_record(record);
}

}  // namespace quirevane::storage
