#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"
#include "engine/conversions.hpp"
#include "infrastructure/app_error.hpp"
#include "records/command_results.hpp"
#include "records/user_settings.hpp"

namespace quirevane::storage {
class DatabaseManager;
}

// The steps a conversion is made of, each usable on its own: the history row opened as
// "processing", the engine step, the history row closed, the book recorded in the library, the
// converted draft removed, and the answer. The flows of conversion_flow.hpp compose them; a
// conversion with stages, events and failure rules of its own composes them in its own order.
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

// What the history and the library say of one conversion.
struct RecordedConversion {
    std::string title;                           // history and library title
    std::string kind;                            // conversion_type and original_format
    std::optional<std::string> source_draft_id;  // the database draft converted, if any
};

// Inserts the conversion's history row with status "processing" and gives its id.
std::expected<std::string, infrastructure::AppError> open_history_row(
    const storage::DatabaseManager& database, const RecordedConversion& conversion);

// "Failed to create history record: {}", the answer when the row cannot be opened.
std::string history_row_failure(const infrastructure::AppError& error);

// Closes the row as "failed" with the error's display text; the row stays "processing" when
// that update fails.
void close_history_row_as_failed(const storage::DatabaseManager& database, const std::string& history_id,
                                 const std::string& error_text);

// Closes the row as "success" with the book's path and adds the library row that names it. The
// book is written: neither failure reaches the caller, and a failed update does not keep the
// library row from being added.
void record_written_book(const storage::DatabaseManager& database, const RecordedConversion& conversion,
                         const std::string& history_id, const WrittenBook& book);

// Removes the converted database draft; the outcome does not matter to the conversion.
void remove_converted_draft(const storage::DatabaseManager& database, const std::string& draft_id);

// Runs the engine with the output and scratch folders the settings copy names.
std::expected<WrittenBook, converter_core::ConverterError> run_engine(const records::UserSettings& settings,
                                                                      const EngineConversion& convert);

// The answer of a successful conversion.
CommandOutcome conversion_answer(const WrittenBook& book);

}  // namespace quirevane::commands
