#include "commands/conversion_flow.hpp"

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "commands/output_paths.hpp"
#include "infrastructure/logging.hpp"
#include "records/json/json_writer.hpp"
#include "shell/event_bus.hpp"
#include "storage/database.hpp"
#include "storage/storage_state.hpp"

namespace quirevane::commands {

namespace {

std::string fill(std::string_view text_template, std::string_view detail) {
    return fmt::format(fmt::runtime(text_template), detail);
}

std::string lock_failure(std::string_view lock_error) {
    return fill("Failed to lock storage: {}", lock_error);
}

// Tells every window, as "conversion_waiting_for_library" with the conversion's kind ("tabs",
// "urls") as a JSON string, that the book is written and its library row waits for the database;
// a failed emission is ignored.
std::function<void()> library_wait_to_windows(shell::EventBus* events, const RecordedConversion& record) {
    if (events == nullptr) return {};
    std::string payload;
    records::append_json_string(payload, record.kind);
    return [events, payload = std::move(payload)] {
        (void)events->emit_all("conversion_waiting_for_library", payload);
    };
}

}  // namespace

CommandOutcome convert_and_record(const CommandCall& call, const RecordedWebConversion& conversion,
                                  const EngineConversion& convert) {
    const storage::DatabaseManager& database = *call.states.database_manager;
    auto history_id = open_history_row(database, conversion.record);
    if (!history_id) return std::unexpected(history_row_failure(history_id.error()));

    const records::UserSettings settings = call.states.user_settings->get_settings();
    auto book = run_engine(settings, convert);
    if (!book) {
        const std::string error_text = converter_core::display_converter_error(book.error());
        close_history_row_as_failed(database, *history_id, error_text);
        return std::unexpected(fill(conversion.failure_template, error_text));
    }

    // The book is written: nothing below may turn the conversion into a failure.
    const auto recorded =
        record_written_book(database, conversion.record, *history_id, *book, {},
                            library_wait_to_windows(call.states.event_bus, conversion.record));
    if (conversion.record.source_draft_id)
        remove_converted_draft(database, *conversion.record.source_draft_id);
    if (conversion.usage_event)
        auth::spawn_analytics_event(*call.states.auth_manager, *conversion.usage_event);
    reveal_output_if_enabled(settings, book->epub_path);
    return conversion_answer(*book, recorded);
}

CommandOutcome convert_stored_entry(const CommandCall& call, const StoredEntryConversion& conversion,
                                    const StoredInputReader& read) {
    storage::StorageManagerState& store = *call.states.storage_manager;
    std::expected<EngineConversion, infrastructure::AppError> convert =
        std::unexpected(infrastructure::AppError{});
    {
        auto guard = store.lock();
        if (!guard) return std::unexpected(lock_failure(guard.error()));
        convert = read(**guard);
    }
    if (!convert)
        return std::unexpected(fill(conversion.read_failure_template, app_error_message(convert.error())));

    const records::UserSettings settings = call.states.user_settings->get_settings();
    auto book = run_engine(settings, *convert);
    if (!book) {
        return std::unexpected(fill(conversion.conversion_failure_template,
                                    converter_core::display_converter_error(book.error())));
    }

    if (!conversion.remove_after_success) {
        reveal_output_if_enabled(settings, book->epub_path);
        return conversion_answer(*book);
    }
    // The book is written: a store that cannot be locked now only keeps the entry in place. The
    // lock, when taken, is held across the removal and the reveal.
    auto guard = store.lock();
    if (guard) {
        conversion.remove_after_success(**guard);
    } else {
        infrastructure::log_target("quirevane")
            ->warn("Converted entry left in the file store: {}", lock_failure(guard.error()));
    }
    reveal_output_if_enabled(settings, book->epub_path);
    return conversion_answer(*book);
}

}  // namespace quirevane::commands
