/*
 * Pairs plain structs with compile-time descriptions that tie each JSON key to a member. Code
 * fills a struct, and the JSON layer takes the keys and their kind from the matching
 * RecordDescription, so a new member stays out of the output until it is listed there too. Enum
 * values go out as words from a WordTable. UpdateDate is the one struct with no description: it
 * leaves as text made by format_update_date.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/json/codec.hpp"
#include "records/json/record_descriptor.hpp"

// Records the native side hands back (command results, event payloads, the local server's bodies). Write
// only.
namespace quirevane::records {

// `success` starts false, so an entry counts as failed until the code sets it.
// url_conversion_message counts by this flag alone and doesn't look at the error text.
struct UrlConversionResult {
    std::string url;
    bool success = false;
    std::optional<std::string> error_message;
};

// Here `success` starts true, the opposite of UrlConversionResult: a path that reports a failure
// through this record has to clear it.
struct ConversionResult {
    bool success = true;
    std::string message;
    std::optional<std::string> file_path;
    std::optional<std::string> filename;
    std::optional<std::vector<UrlConversionResult>> url_results;  // only the URL-list conversion fills it
};

// The fixed success messages of the conversion commands.
inline constexpr std::string_view tabs_converted_message = "Tabs converted successfully";
// url_conversion_message returns this text when the number of successes equals the number of
// results, so an empty list gets it as well.
inline constexpr std::string_view all_urls_converted_message = "All URLs converted successfully";
inline constexpr std::string_view draft_urls_db_converted_message = "Draft urls converted successfully";
inline constexpr std::string_view draft_tabs_db_converted_message = "Draft tabs converted successfully";
inline constexpr std::string_view draft_urls_project_converted_message =
    "Draft URLs project converted successfully";
inline constexpr std::string_view draft_tabs_project_converted_message =
    "Draft tabs project converted successfully";
inline constexpr std::string_view stored_urls_project_converted_message =
    "URLs project converted successfully";
inline constexpr std::string_view stored_tabs_project_converted_message =
    "Tabs project converted successfully";
inline constexpr std::string_view pdf_converted_message = "PDF converted successfully";

// The message of a URL-list conversion: all succeeded, or the partial-success text with the counts.
std::string url_conversion_message(const std::vector<UrlConversionResult>& results);

// Goes out as a word, not a number. A new value needs its own row in the table below.
enum class UrlStatus { Processing, Success, Failed };

// The row count is written out: a fourth row without raising the 3 doesn't compile, while raising
// it without a row leaves an entry that pairs Processing with an empty word.
template <>
struct WordTable<UrlStatus> {
    static constexpr std::array<std::pair<UrlStatus, std::string_view>, 3> words = {
        {{UrlStatus::Processing, "processing"},
         {UrlStatus::Success, "success"},
         {UrlStatus::Failed, "failed"}}};
};

// Payload of "url_conversion_progress".
struct UrlProgress {
    std::uint64_t current = 0;  // zero-based position of the URL in the request
    std::uint64_t total = 0;
    std::string url;
    // A fresh payload announces work under way; the outcome has to be set before the closing event
    // for the URL is sent.
    UrlStatus status = UrlStatus::Processing;
    std::optional<std::string> error;
};

// Both flags start false and nothing here derives one from the other, so the code that fills the
// record sets each of them.
struct UpdateCheckResult {
    bool success = false;
    std::string message;
    bool available = false;
    std::optional<std::string> version;
    std::optional<std::string> body;
    // Held as text because UpdateDate has no description of its own; it must be formatted before
    // it is stored here.
    std::optional<std::string> date;  // format_update_date
    std::optional<std::string> manual_download_url;
};

// A default record is a failure with an empty message, so both members need a value on the
// successful path.
struct InstallUpdateResult {
    bool success = false;
    std::string message;
};

// A point in time with its UTC offset, as an update's publication time.
struct UpdateDate {
    // The defaults together give 1970-01-01 at midnight UTC. The year is signed, and
    // format_update_date prints a negative one with a leading minus and at least four digits.
    std::int32_t year = 1970;
    // Nothing checks the ranges of the calendar and clock members: a month of 13 would be printed
    // as "13", so the code that fills them must keep them valid.
    std::uint32_t month = 1;
    std::uint32_t day = 1;
    // Printed without a leading zero, unlike minute and second: 9 gives "9:05:00".
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;
    // Must stay below 1000000000. The formatter pads to nine digits, so 250000000 prints as ".25",
    // but a larger number would run to ten digits and read as a wrong fraction.
    std::uint32_t nanosecond = 0;
    // In seconds, not minutes: 19800 prints as "+05:30:00" and -3600 as "-01:00:00".
    std::int32_t offset_seconds = 0;  // east of UTC positive
};

// "2025-03-01 9:05:00.0 +00:00:00": the date, the time with the fraction of the second (trailing zeros
// dropped, at least one digit), the offset as sign and hours, minutes and seconds.
std::string format_update_date(const UpdateDate& date);

// One row of ebooks_library. Sizes and times are the signed 64-bit numbers the table stores.
struct EbookRecord {
    std::string id;
    std::string title;
    std::string original_format;
    std::string file_path;
    std::string filename;
    // Optional, so a row without a size stays distinct from a file of 0 bytes.
    std::optional<std::int64_t> file_size;
    // Always present in the record, so a value that was never set goes out as 0 and not as a
    // missing time.
    std::int64_t created_at = 0;
    std::optional<std::int64_t> last_accessed;
    // Not optional: a book without tags has an empty list, so readers need no separate case for a
    // missing one.
    std::vector<std::string> tags;
    std::optional<std::string> notes;
    bool is_favorite = false;
    std::optional<std::string> conversion_history_id;
};

// One row of conversion_history, its times as the table stores them (signed 64-bit).
struct ConversionHistoryRecord {
    std::string id;
    std::string title;
    std::string conversion_type;
    std::optional<std::string> source_draft_id;
    std::optional<std::string> file_path;
    std::optional<std::string> filename;
    std::int64_t created_at = 0;
    // Optional, unlike `created_at`, so a row with no completion time can be told from one
    // completed at time 0.
    std::optional<std::int64_t> completed_at;
    // Plain text with no WordTable behind it, so nothing here checks the spelling of a status.
    std::string status;
    std::optional<std::string> error_message;
};

// Body of the local HTTP server's replies; the two optional members are left out when empty.
struct HttpApiResponse {
    // Starts true, so an error reply has to clear it explicitly.
    bool success = true;
    std::string message;
    std::optional<std::string> filename;
    std::optional<std::string> draft_id;
};

// Stands before the description of ConversionResult, whose `url_results` holds these records: a
// specialisation must be declared before a use that would instantiate it.
template <>
struct RecordDescription<UrlConversionResult> {
    static constexpr auto descriptor =
        describe<UrlConversionResult>("UrlConversionResult", required("url", &UrlConversionResult::url),
                                      required("success", &UrlConversionResult::success),
                                      optional("error_message", &UrlConversionResult::error_message));
};

// The key strings are separate from the member names: renaming a member leaves the JSON as it was,
// while editing a string changes what receivers see.
template <>
struct RecordDescription<ConversionResult> {
    static constexpr auto descriptor = describe<ConversionResult>(
        "ConversionResult", required("success", &ConversionResult::success),
        required("message", &ConversionResult::message), optional("file_path", &ConversionResult::file_path),
        optional("filename", &ConversionResult::filename),
        optional("url_results", &ConversionResult::url_results));
};

// `status` is an enum, so writing it depends on the WordTable specialisation above.
template <>
struct RecordDescription<UrlProgress> {
    static constexpr auto descriptor = describe<UrlProgress>(
        "UrlProgress", required("current", &UrlProgress::current), required("total", &UrlProgress::total),
        required("url", &UrlProgress::url), required("status", &UrlProgress::status),
        optional("error", &UrlProgress::error));
};

// The three required members form the fixed part of the answer; the four optional ones can be
// empty, for example when no update is available.
template <>
struct RecordDescription<UpdateCheckResult> {
    static constexpr auto descriptor = describe<UpdateCheckResult>(
        "UpdateCheckResult", required("success", &UpdateCheckResult::success),
        required("message", &UpdateCheckResult::message),
        required("available", &UpdateCheckResult::available),
        optional("version", &UpdateCheckResult::version), optional("body", &UpdateCheckResult::body),
        optional("date", &UpdateCheckResult::date),
        optional("manual_download_url", &UpdateCheckResult::manual_download_url));
};

template <>
struct RecordDescription<InstallUpdateResult> {
    static constexpr auto descriptor = describe<InstallUpdateResult>(
        "InstallUpdateResult", required("success", &InstallUpdateResult::success),
        required("message", &InstallUpdateResult::message));
};

// Optional entries match the std::optional members one for one. Keep it so when a column changes
// between nullable and not.
template <>
struct RecordDescription<EbookRecord> {
    static constexpr auto descriptor = describe<EbookRecord>(
        "EbookRecord", required("id", &EbookRecord::id), required("title", &EbookRecord::title),
        required("original_format", &EbookRecord::original_format),
        required("file_path", &EbookRecord::file_path), required("filename", &EbookRecord::filename),
        optional("file_size", &EbookRecord::file_size), required("created_at", &EbookRecord::created_at),
        optional("last_accessed", &EbookRecord::last_accessed), required("tags", &EbookRecord::tags),
        optional("notes", &EbookRecord::notes), required("is_favorite", &EbookRecord::is_favorite),
        optional("conversion_history_id", &EbookRecord::conversion_history_id));
};

// The two times differ in kind: `created_at` is required, `completed_at` optional, in line with
// their member types.
template <>
struct RecordDescription<ConversionHistoryRecord> {
    static constexpr auto descriptor = describe<ConversionHistoryRecord>(
        "ConversionHistoryRecord", required("id", &ConversionHistoryRecord::id),
        required("title", &ConversionHistoryRecord::title),
        required("conversion_type", &ConversionHistoryRecord::conversion_type),
        optional("source_draft_id", &ConversionHistoryRecord::source_draft_id),
        optional("file_path", &ConversionHistoryRecord::file_path),
        optional("filename", &ConversionHistoryRecord::filename),
        required("created_at", &ConversionHistoryRecord::created_at),
        optional("completed_at", &ConversionHistoryRecord::completed_at),
        required("status", &ConversionHistoryRecord::status),
        optional("error_message", &ConversionHistoryRecord::error_message));
};

// `filename` is dropped from the body when empty, whereas ConversionResult lists its own
// `filename` as `optional`; the two kinds aren't interchangeable for receivers that test whether a
// key exists.
template <>
struct RecordDescription<HttpApiResponse> {
    static constexpr auto descriptor =
        describe<HttpApiResponse>("HttpApiResponse", required("success", &HttpApiResponse::success),
                                  required("message", &HttpApiResponse::message),
                                  left_out_when_empty("filename", &HttpApiResponse::filename),
                                  left_out_when_empty("draft_id", &HttpApiResponse::draft_id));
};

}  // namespace quirevane::records
