#pragma once

#include <chrono>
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
    // What the history row of the success keeps as its message (what the book lacks), if anything.
    std::optional<std::string> history_note = std::nullopt;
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

// How long the closing rows of a written book are tried again while the database is locked or
// cannot be written (another program may hold it for longer than the busy wait of one try), and
// the pauses between the tries, each twice the one before up to the longest.
struct BookkeepingRetry {
    std::chrono::milliseconds window{30'000};
    std::chrono::milliseconds first_pause{250};
    std::chrono::milliseconds longest_pause{4'000};
};

// Adds the library row that names the book and then closes the history row as "success" with the
// book's path, tried until both are made or `retry.window` has passed (at least once); every
// failed try is logged. The history row is closed only once the library row is made. The book is
// kept for the next start (which makes the missing rows) before the first try, and the note is
// removed once the rows are made. `waiting` is called once, when the database first answers busy
// or else when the first try fails. The book is written: the conversion stays a success; the error is the
// sentence the answer adds when the library row is missing, "The book was written to {} but could not be
// added to the library: {}".
std::expected<void, std::string> record_written_book(const storage::DatabaseManager& database,
                                                     const RecordedConversion& conversion,
                                                     const std::string& history_id, const WrittenBook& book,
                                                     const BookkeepingRetry& retry = {},
                                                     const std::function<void()>& waiting = {});

// Removes the converted database draft; the outcome does not matter to the conversion.
void remove_converted_draft(const storage::DatabaseManager& database, const std::string& draft_id);

// Runs the engine with the output and scratch folders the settings copy names.
std::expected<WrittenBook, converter_core::ConverterError> run_engine(const records::UserSettings& settings,
                                                                      const EngineConversion& convert);

// The answer of a successful conversion; when its book could not be recorded, the message ends
// with what record_written_book said.
CommandOutcome conversion_answer(const WrittenBook& book,
                                 const std::expected<void, std::string>& recorded = {});

}  // namespace quirevane::commands
