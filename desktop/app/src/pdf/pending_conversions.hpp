#pragma once

// What step 1 of a PDF conversion leaves for step 2, kept in process memory under the
// conversion id and taken out exactly once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quirevane::pdf {

struct PendingConversion {
    std::string conversion_id;
    std::filesystem::path work_dir;
    std::string markdown;  // with the formula placeholders
    std::string title;
    std::optional<std::string> author;
    // The pages asked for that the OCR reply does not hold, counted from 1, ascending.
    std::vector<std::uint32_t> missing_pages = {};
};

// "page 3", or "pages 2-4, 7" for several: each run of consecutive numbers as a range.
std::string page_numbers_text(const std::vector<std::uint32_t>& pages);

// Stores the record under its id; a record already stored under that id is replaced and, as it
// can never be resumed, its work folder is removed unless `keep_work_folders`.
void store_pending_conversion(PendingConversion conversion, bool keep_work_folders);

// Removes and gives the record stored under the id (compared exactly), or none.
std::optional<PendingConversion> take_pending_conversion(const std::string& conversion_id);

// When the program closes: drops every record that no step 2 took and removes its work folder
// unless `keep_work_folders`.
void drop_pending_conversions(bool keep_work_folders);

}  // namespace quirevane::pdf
