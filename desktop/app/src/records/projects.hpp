#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "records/json/codec.hpp"
#include "records/json/record_descriptor.hpp"
#include "records/tab_info.hpp"

namespace quirevane::records {

// A tabs draft of the file store (drafts/tabs/<id>/draft.json).
struct DraftTabsProject {
    std::string id;
    std::string title;
    std::uint64_t created_at = 0;
    std::vector<TabInfo> tabs;
    std::string source;

    bool operator==(const DraftTabsProject&) const = default;
};

// A URL-list draft of the file store (drafts/urls/<id>/draft.json).
struct DraftUrlsProject {
    std::string id;
    std::string title;
    std::uint64_t created_at = 0;
    std::vector<std::string> urls;
    std::string source;

    bool operator==(const DraftUrlsProject&) const = default;
};

// A saved tabs project of the file store (tabs/<id>/project.json).
struct StoredTabsProject {
    std::string id;
    std::string title;
    std::uint64_t created_at = 0;
    std::vector<TabInfo> tabs;
    std::string images_dir;  // a path, read only from a JSON string

    bool operator==(const StoredTabsProject&) const = default;
};

// A saved URL-list project of the file store (urls/<id>/project.json).
struct StoredUrlsProject {
    std::string id;
    std::string title;
    std::uint64_t created_at = 0;
    std::vector<std::string> urls;

    bool operator==(const StoredUrlsProject&) const = default;
};

// A tabs row of the database's drafts table: the shape of a file-store draft, with the row's
// created_at as the table stores it (signed 64-bit).
struct DraftTabsRecord {
    std::string id;
    std::string title;
    std::int64_t created_at = 0;
    std::vector<TabInfo> tabs;
    std::string source;

    bool operator==(const DraftTabsRecord&) const = default;
};

// A URL-list row of the database's drafts table.
struct DraftUrlsRecord {
    std::string id;
    std::string title;
    std::int64_t created_at = 0;
    std::vector<std::string> urls;
    std::string source;

    bool operator==(const DraftUrlsRecord&) const = default;
};

template <>
struct RecordDescription<DraftTabsProject> {
    static constexpr auto descriptor = describe<DraftTabsProject>(
        "DraftTabsProject", required("id", &DraftTabsProject::id),
        required("title", &DraftTabsProject::title), required("created_at", &DraftTabsProject::created_at),
        required("tabs", &DraftTabsProject::tabs), required("source", &DraftTabsProject::source));
};

template <>
struct RecordDescription<DraftUrlsProject> {
    static constexpr auto descriptor = describe<DraftUrlsProject>(
        "DraftUrlsProject", required("id", &DraftUrlsProject::id),
        required("title", &DraftUrlsProject::title), required("created_at", &DraftUrlsProject::created_at),
        required("urls", &DraftUrlsProject::urls), required("source", &DraftUrlsProject::source));
};

template <>
struct RecordDescription<DraftTabsRecord> {
    static constexpr auto descriptor = describe<DraftTabsRecord>(
        "DraftTabsRecord", required("id", &DraftTabsRecord::id), required("title", &DraftTabsRecord::title),
        required("created_at", &DraftTabsRecord::created_at), required("tabs", &DraftTabsRecord::tabs),
        required("source", &DraftTabsRecord::source));
};

template <>
struct RecordDescription<DraftUrlsRecord> {
    static constexpr auto descriptor = describe<DraftUrlsRecord>(
        "DraftUrlsRecord", required("id", &DraftUrlsRecord::id), required("title", &DraftUrlsRecord::title),
        required("created_at", &DraftUrlsRecord::created_at), required("urls", &DraftUrlsRecord::urls),
        required("source", &DraftUrlsRecord::source));
};

template <>
struct RecordDescription<StoredTabsProject> {
    static constexpr auto descriptor = describe<StoredTabsProject>(
        "StoredTabsProject", required("id", &StoredTabsProject::id),
        required("title", &StoredTabsProject::title), required("created_at", &StoredTabsProject::created_at),
        required("tabs", &StoredTabsProject::tabs),
        required_with<PathStringCodec>("images_dir", &StoredTabsProject::images_dir));
};

template <>
struct RecordDescription<StoredUrlsProject> {
    static constexpr auto descriptor = describe<StoredUrlsProject>(
        "StoredUrlsProject", required("id", &StoredUrlsProject::id),
        required("title", &StoredUrlsProject::title), required("created_at", &StoredUrlsProject::created_at),
        required("urls", &StoredUrlsProject::urls));
};

std::expected<DraftTabsProject, std::string> parse_draft_tabs_project(std::string_view text);
std::expected<DraftUrlsProject, std::string> parse_draft_urls_project(std::string_view text);
std::expected<StoredTabsProject, std::string> parse_stored_tabs_project(std::string_view text);
std::expected<StoredUrlsProject, std::string> parse_stored_urls_project(std::string_view text);
// One JSON array of strings, with only whitespace around it (URL draft rows, library tags).
std::expected<std::vector<std::string>, std::string> parse_string_list(std::string_view text);

// Compact JSON text of one record; lists of them are written with write_compact (json_io.hpp).
std::string serialize_draft_tabs_project(const DraftTabsProject& project);
std::string serialize_draft_urls_project(const DraftUrlsProject& project);
std::string serialize_stored_tabs_project(const StoredTabsProject& project);
std::string serialize_stored_urls_project(const StoredUrlsProject& project);
std::string serialize_draft_tabs_record(const DraftTabsRecord& record);
std::string serialize_draft_urls_record(const DraftUrlsRecord& record);

}  // namespace quirevane::records
