/*
 * Carries one conversion from its input to the JSON reply along either of two routes. The database
 * route opens a history row first and closes it by id once the engine has answered, while the
 * file-store route first builds the engine call from the stored entry. Both take one copy of the
 * user settings, whose output directory feeds the engine, and both end a success in
 * conversion_answer. Errors up to and including the engine return as text; bookkeeping failures
 * after it leave the reply unchanged.
 */
#include "commands/conversion_road.hpp"

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "infrastructure/logging.hpp"
#include "output_paths.hpp"
#include "records/json_io.hpp"
#include "storage/database.hpp"
#include "storage/storage_state.hpp"

namespace quirevane::commands {

namespace {

// fmt::runtime is needed because the template is known only at run time, so a malformed one throws
// instead of failing the build. Only the template is parsed: braces inside the detail stay as they
// are. "Failed to convert tabs: {}" with "timeout" gives "Failed to convert tabs: timeout".
std::string fill(std::string_view text_template, std::string_view detail) {
    return fmt::format(fmt::runtime(text_template), detail);
}

std::string lock_failure(std::string_view lock_error) {
    return fill("Failed to lock storage: {}", lock_error);
}

}  // namespace

CommandOutcome conversion_answer(const WrittenBook& book) {
    return records::write_compact(
        records::ConversionResult{true, book.message, book.epub_path, book.file_name, book.url_results});
}

CommandOutcome follow_database_road(const CommandCall& call, const DatabaseRoad& road,
                                    const EngineConversion& convert) {
    const storage::DatabaseManager& database = *call.states.database_manager;
    auto history_id = database.add_conversion_history(road.title, road.kind, road.source_draft_id,
                                                      std::nullopt, std::nullopt, "processing", std::nullopt);
    if (!history_id) {
        return std::unexpected(fmt::format("Failed to create history record: {}", history_id.error()));
    }

    const records::UserSettings settings = call.states.user_settings->get_settings();
    auto book = convert(resolve_output_paths(settings.output_directory));
    if (!book) {
        // The history row stores the bare error text, while the caller gets the same text inside
        // the road's template.
        const std::string error_text = converter_core::display_converter_error(book.error());
        (void)database.update_conversion_history(*history_id, std::nullopt, std::nullopt, "failed",
                                                 error_text);
        return std::unexpected(fill(road.failure_template, error_text));
    }

    // The book is written: nothing below may turn the conversion into a failure.
    (void)database.update_conversion_history(*history_id, book->epub_path, book->file_name, "success",
                                             std::nullopt);
    (void)database.add_ebook(road.title, road.kind, book->epub_path, book->file_name, *history_id);
    // The history row keeps the draft's place in the record; the deletion clears that reference.
    if (road.source_draft_id) (void)database.delete_draft(*road.source_draft_id);
    if (road.usage_event) auth::spawn_analytics_event(*call.states.auth_manager, *road.usage_event);
    reveal_output_if_enabled(settings, book->epub_path);
    return conversion_answer(*book);
}

CommandOutcome follow_file_store_road(const CommandCall& call, const FileStoreRoad& road,
                                      const StoredInputReader& read) {
    storage::StorageManagerState& store = *call.states.storage_manager;
    // Declared outside the locked block because it is used after the guard is gone. The initial
    // error is never reported: a failed lock returns early and a successful one overwrites it.
    std::expected<EngineConversion, infrastructure::AppError> convert =
        std::unexpected(infrastructure::AppError{});
    {
        auto guard = store.lock();
        if (!guard) return std::unexpected(lock_failure(guard.error()));
        // The guard ends with this block, so the engine call built here runs unlocked and must own
        // whatever it needs from the store.
        convert = read(**guard);
    }
    if (!convert)
        return std::unexpected(fmt::format(fmt::runtime(road.read_failure_template), convert.error()));

    const records::UserSettings settings = call.states.user_settings->get_settings();
    auto book = (*convert)(resolve_output_paths(settings.output_directory));
    if (!book) {
        return std::unexpected(
            fill(road.conversion_failure_template, converter_core::display_converter_error(book.error())));
    }

    // An empty std::function tests false, so an entry that stays needs no second lock.
    if (!road.remove_after_success) {
        reveal_output_if_enabled(settings, book->epub_path);
        return conversion_answer(*book);
    }
    // The book is written: a store that cannot be locked now only keeps the entry in place. The
    // lock, when taken, is held across the removal and the reveal.
    auto guard = store.lock();
    if (guard) {
        road.remove_after_success(**guard);
    } else {
        infrastructure::log_target("quirevane")
            ->warn("Converted entry left in the file store: {}", lock_failure(guard.error()));
    }
    reveal_output_if_enabled(settings, book->epub_path);
    return conversion_answer(*book);
}

}  // namespace quirevane::commands
