#include "commands/conversion_steps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "commands/output_paths.hpp"
#include "infrastructure/logging.hpp"
#include "records/json/json_io.hpp"
#include "storage/database.hpp"
#include "storage/sqlite_connection.hpp"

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

namespace {

using Clock = std::chrono::steady_clock;

// One closing row of a written book and how its last try went.
struct ClosingRow {
    std::string_view name;
    std::function<std::expected<void, infrastructure::AppError>()> write;
    std::optional<infrastructure::AppError> error = infrastructure::AppError{};  // none once made

    bool made() const { return !error; }
    void try_once() {
        if (auto written = write(); written) {
            error.reset();
        } else {
            error = std::move(written.error());
        }
    }
};

}  // namespace

std::expected<void, std::string> record_written_book(const storage::DatabaseManager& database,
                                                     const RecordedConversion& conversion,
                                                     const std::string& history_id, const WrittenBook& book,
                                                     const BookkeepingRetry& retry,
                                                     const std::function<void()>& waiting) {
    // The library row first: a history row closed as "success" says the conversion no longer
    // waits for anything, and the next start makes no rows for it.
    ClosingRow library{"library row", [&]() -> std::expected<void, infrastructure::AppError> {
                           auto id = database.add_ebook(conversion.title, conversion.kind, book.epub_path,
                                                        book.file_name, history_id);
                           if (!id) return std::unexpected(std::move(id.error()));
                           return {};
                       }};
    ClosingRow history{"history row", [&] {
                           return database.update_conversion_history(
                               history_id, book.epub_path, book.file_name, "success", book.history_note);
                       }};
    // The path as the book was written, whatever the working folder of a later start.
    std::error_code no_path;
    const std::string absolute_path = std::filesystem::absolute(book.epub_path, no_path).string();
    const auto note = [&] {
        return storage::UnrecordedBook{
            history_id,     conversion.title, conversion.kind, no_path ? book.epub_path : absolute_path,
            book.file_name, history.made(),   library.made()};
    };
    const auto log = infrastructure::log_target("quirevane");
    // Kept before the first try, whose own busy wait lasts seconds, so that a program ended at any
    // moment before the rows are made leaves the book to the next start.
    std::expected<void, infrastructure::AppError> kept = database.keep_unrecorded_book(note());
    // The wait is told once: at the first busy answer of the database, else when the first try fails.
    bool told = false;
    const auto tell_waiting = [&] {
        if (std::exchange(told, true) || !waiting) return;
        waiting();
    };
    const auto deadline = Clock::now() + retry.window;
    auto pause = retry.first_pause;
    for (int attempt = 1;; ++attempt) {
        {
            const storage::BusyWaitWatch first_busy_answer(tell_waiting);
            if (!library.made()) library.try_once();
            if (library.made()) history.try_once();
        }
        if (history.made()) break;
        ClosingRow& failing = library.made() ? history : library;
        tell_waiting();
        if (Clock::now() + pause >= deadline) {
            log->error("The book {} was written, but its {} could not be made: {}", book.epub_path,
                       failing.name, *failing.error);
            break;
        }
        log->warn("The {} of the book {} could not be made (try {}), trying again: {}", failing.name,
                  book.epub_path, attempt, *failing.error);
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, retry.longest_pause);
    }
    if (history.made()) {
        database.forget_unrecorded_book(history_id);
        return {};
    }

    if (kept) kept = database.keep_unrecorded_book(note());
    if (kept) {
        log->warn("The book {} is kept to be recorded at the next start", book.epub_path);
    } else {
        log->error("The book {} cannot be kept to be recorded at the next start: {}", book.epub_path,
                   kept.error());
    }
    if (library.made()) return {};
    return std::unexpected(
        fmt::format("The book was written to {} but could not be added to the library: {}{}", book.epub_path,
                    *library.error, kept ? "; it is added when Quirevane starts next" : ""));
}

// The history row keeps the draft's place in the record; the deletion clears that reference.
void remove_converted_draft(const storage::DatabaseManager& database, const std::string& draft_id) {
    (void)database.delete_draft(draft_id);
}

std::expected<WrittenBook, converter_core::ConverterError> run_engine(const records::UserSettings& settings,
                                                                      const EngineConversion& convert) {
    return convert(resolve_output_paths(settings.output_directory));
}

CommandOutcome conversion_answer(const WrittenBook& book, const std::expected<void, std::string>& recorded) {
    const std::string message =
        recorded ? book.message : fmt::format("{}. {}", book.message, recorded.error());
    return records::write_compact(
        records::ConversionResult{true, message, book.epub_path, book.file_name, book.url_results});
}

}  // namespace quirevane::commands
