/*
 * Turns JSON text into project records and records into compact JSON text by naming the type for
 * two shared templates, read_from_text and write_compact. Keys, their order and which are required
 * come from the RecordDescription specializations, so a field is added there and not here. A
 * failed read comes back as the error text of the std::expected.
 */
#include "records/projects.hpp"

#include "records/json/json_io.hpp"

namespace quirevane::records {

std::expected<DraftTabsProject, std::string> parse_draft_tabs_project(std::string_view text) {
    return read_from_text<DraftTabsProject>(text);
}

std::expected<DraftUrlsProject, std::string> parse_draft_urls_project(std::string_view text) {
    return read_from_text<DraftUrlsProject>(text);
}

std::expected<StoredTabsProject, std::string> parse_stored_tabs_project(std::string_view text) {
    return read_from_text<StoredTabsProject>(text);
}

std::expected<StoredUrlsProject, std::string> parse_stored_urls_project(std::string_view text) {
    return read_from_text<StoredUrlsProject>(text);
}

// Needs no record description, since the vector is the whole document; order and repeated strings
// are kept.
std::expected<std::vector<std::string>, std::string> parse_string_list(std::string_view text) {
    return read_from_text<std::vector<std::string>>(text);
}

std::string serialize_draft_tabs_project(const DraftTabsProject& project) {
    return write_compact(project);
}

std::string serialize_draft_urls_project(const DraftUrlsProject& project) {
    return write_compact(project);
}

std::string serialize_stored_tabs_project(const StoredTabsProject& project) {
    return write_compact(project);
}

std::string serialize_stored_urls_project(const StoredUrlsProject& project) {
    return write_compact(project);
}

// created_at is signed here, so a negative time can be written, while the draft readers take only
// u64.
std::string serialize_draft_tabs_record(const DraftTabsRecord& record) {
    return write_compact(record);
}

std::string serialize_draft_urls_record(const DraftUrlsRecord& record) {
    return write_compact(record);
}

}  // namespace quirevane::records
