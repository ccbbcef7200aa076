#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "infrastructure/app_error.hpp"
#include "records/projects.hpp"

namespace quirevane::storage {

using infrastructure::AppError;

// The file store of projects and drafts: one folder per entry, named by its id, holding one JSON
// file, under a per-user root:
//   tabs/<id>/project.json           StoredTabsProject
//   urls/<id>/project.json           StoredUrlsProject
//   drafts/tabs/<id>/draft.json      DraftTabsProject
//   drafts/urls/<id>/draft.json      DraftUrlsProject
// Nothing is cached and nothing is written; every call is a blocking look at the disk. An id that
// is not one plain folder name, or whose path leads out of the root, names no entry.
class StorageManager {
public:
    // Start-up step 3: the root chosen by file_store_root(), created with its missing ancestors
    // when nothing exists there. Internal "Cannot get current directory: {}" or
    // "Cannot create storage directory: {}".
    static std::expected<StorageManager, AppError> open();

    // A manager over an existing root, for tests and tools.
    explicit StorageManager(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    // NotFound "Project {} not found" / "Draft {} not found" when there is no file; Internal
    // "Cannot read ... file: {}" or "Cannot parse ... file: {}" otherwise.
    std::expected<records::StoredTabsProject, AppError> get_tabs_project(const std::string& id) const;
    std::expected<records::StoredUrlsProject, AppError> get_urls_project(const std::string& id) const;
    std::expected<records::DraftTabsProject, AppError> get_draft_tabs_project(const std::string& id) const;
    std::expected<records::DraftUrlsProject, AppError> get_draft_urls_project(const std::string& id) const;

    // Every readable entry of the kind, newest created_at first, equal times in listing order.
    // Entries that are not plain folders or cannot be read are left out.
    std::expected<std::vector<records::StoredTabsProject>, AppError> list_tabs_projects() const;
    std::expected<std::vector<records::StoredUrlsProject>, AppError> list_urls_projects() const;
    std::expected<std::vector<records::DraftTabsProject>, AppError> list_draft_tabs_projects() const;
    std::expected<std::vector<records::DraftUrlsProject>, AppError> list_draft_urls_projects() const;

    // Removes the entry's folder with its content; links are removed, never followed. NotFound
    // "Project {} not found" / "Draft {} not found" when there is no such folder (a second delete
    // included); Internal "Cannot delete project: {}" / "Cannot delete draft: {}".
    std::expected<void, AppError> delete_tabs_project(const std::string& id) const;
    std::expected<void, AppError> delete_urls_project(const std::string& id) const;
    std::expected<void, AppError> delete_draft_tabs_project(const std::string& id) const;
    std::expected<void, AppError> delete_draft_urls_project(const std::string& id) const;

private:
    std::filesystem::path root_;
};

// One record as the compact JSON object a command answers.
std::string draft_tabs_project_to_json(records::DraftTabsProject project);
std::string draft_urls_project_to_json(records::DraftUrlsProject project);
std::string draft_tabs_record_to_json(records::DraftTabsRecord record);

}  // namespace quirevane::storage
