#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_config.hpp"
#include "converter_error.hpp"
#include "dispatcher.hpp"
#include "infrastructure/app_error.hpp"
#include "records/command_results.hpp"

namespace quirevane::storage {
class StorageManager;
}

// The two roads every conversion command follows: the database road (history row, engine,
// history update, library row, the steps that only inform) and the file-store road (read under
// the store's lock, engine without it, optional removal of the entry).
namespace quirevane::commands {

// What an engine conversion wrote.
struct WrittenBook {
    std::string epub_path;
    std::string file_name;
    std::string message;  // the command's success text
    std::optional<std::vector<records::UrlConversionResult>> url_results;
};

// One engine call with the folders of this conversion.
using EngineConversion = std::function<std::expected<WrittenBook, converter_core::ConverterError>(
    const converter_core::ConversionConfig&)>;

struct DatabaseRoad {
    std::string title;                           // history and library title
    std::string kind;                            // conversion_type and original_format
    std::optional<std::string> source_draft_id;  // also: the draft removed after a success
    std::string_view failure_template;           // "Failed to convert tabs: {}"
    std::optional<std::string> usage_event;      // sent from a detached task after a success
};

// Opens the history row ("processing"), converts, closes the row, adds the library row, removes
// the source draft, reports the usage event and reveals the book. Only a failure to open the row
// or of the engine reaches the caller; the book-keeping after a written book never does.
CommandOutcome follow_database_road(const CommandCall& call, const DatabaseRoad& road,
                                    const EngineConversion& convert);

// The stored entry read under the store's lock, turned into its engine call.
using StoredInputReader =
    std::function<std::expected<EngineConversion, infrastructure::AppError>(const storage::StorageManager&)>;
// Removes the converted entry; its outcome does not matter.
using StoredEntryRemoval = std::function<void(const storage::StorageManager&)>;

struct FileStoreRoad {
    std::string_view read_failure_template;        // "Failed to get draft project: {}"
    std::string_view conversion_failure_template;  // "Failed to convert draft tabs project: {}"
    StoredEntryRemoval remove_after_success;       // empty: the entry stays
};

// Reads the entry under the lock, converts without it, then (under the lock again) removes the
// entry and reveals the book. Writes no history or library row.
CommandOutcome follow_file_store_road(const CommandCall& call, const FileStoreRoad& road,
                                      const StoredInputReader& read);

// The answer of a successful conversion.
CommandOutcome conversion_answer(const WrittenBook& book);

}  // namespace quirevane::commands
