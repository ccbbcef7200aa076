#include "commands/conversion_steps.hpp"

#include <fmt/format.h>

#include "commands/output_paths.hpp"
#include "records/json/json_io.hpp"
#include "storage/database.hpp"

namespace quirevane::commands {

std::expected<std::string, infrastructure::AppError> open_history_row(
    const storage::DatabaseManager& database, const RecordedConversion& conversion) {
    return database.add_conversion_history(conversion.title, conversion.kind, conversion.source_draft_id,
                                           std::nullopt, std::nullopt, "processing", std::nullopt);
}

std::string history_row_failure(const infrastructure::AppError& error) {
    return fmt::format("Failed to create history record: {}", error);
}

void close_history_row_as_failed(const storage::DatabaseManager& database, const std::string& history_id,
                                 const std::string& error_text) {
    (void)database.update_conversion_history(history_id, std::nullopt, std::nullopt, "failed", error_text);
}

void record_written_book(const storage::DatabaseManager& database, const RecordedConversion& conversion,
                         const std::string& history_id, const WrittenBook& book) {
    (void)database.update_conversion_history(history_id, book.epub_path, book.file_name, "success",
                                             std::nullopt);
    (void)database.add_ebook(conversion.title, conversion.kind, book.epub_path, book.file_name, history_id);
}

// The history row keeps the draft's place in the record; the deletion clears that reference.
void remove_converted_draft(const storage::DatabaseManager& database, const std::string& draft_id) {
    (void)database.delete_draft(draft_id);
}

std::expected<WrittenBook, converter_core::ConverterError> run_engine(const records::UserSettings& settings,
                                                                      const EngineConversion& convert) {
    return convert(resolve_output_paths(settings.output_directory));
}

CommandOutcome conversion_answer(const WrittenBook& book) {
    return records::write_compact(
        records::ConversionResult{true, book.message, book.epub_path, book.file_name, book.url_results});
}

}  // namespace quirevane::commands
