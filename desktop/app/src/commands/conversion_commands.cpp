#include "commands/conversion_commands.hpp"

#include <fmt/format.h>

#include <string>

#include "commands/conversion_engine.hpp"
#include "commands/conversion_flow.hpp"
#include "infrastructure/memory_release.hpp"
#include "records/conversion_requests.hpp"
#include "records/json/json_io.hpp"
#include "services/hand_over_pictures.hpp"
#include "shell/event_bus.hpp"

namespace quirevane::commands {

namespace {

// Tabs whose pictures came back with this many bytes give their memory back once converted.
constexpr std::size_t kLargeRestoredBytes = 8 * 1'048'576;

CommandOutcome convert_tabs_to_epub(const CommandCall& call) {
    auto request = read_argument<records::TabsRequest>(call, "request");
    if (!request) return std::unexpected(std::move(request.error()));
    // The title is tested unchanged: a title of spaces names the book.
    if (request->ebook_title.empty()) return std::unexpected(std::string("ebook_title is required"));
    if (request->tabs.empty()) return std::unexpected(std::string("At least one tab is required"));
    // Pictures the bridge held for the window come back to the images that name them.
    std::size_t restored_bytes = 0;
    if (const auto& pictures = call.states.hand_over_pictures) {
        auto restored = pictures->restore(request->tabs);
        if (!restored) return std::unexpected(fmt::format("Failed to convert tabs: {}", restored.error()));
        restored_bytes = *restored;
    }

    RecordedWebConversion conversion{
        {request->ebook_title, "tabs", std::nullopt}, "Failed to convert tabs: {}", "tabs_conversion"};
    auto outcome = convert_and_record(call, conversion,
                                      tabs_conversion(std::move(request->tabs), request->ebook_title,
                                                      std::string(records::tabs_converted_message)));
    // The pictures and the engine's copies of them were as large as the hand-over.
    if (restored_bytes >= kLargeRestoredBytes) infrastructure::release_free_memory();
    return outcome;
}

// Each report goes to every window as "url_conversion_progress"; a failed emission is ignored.
converter_core::UrlProgressSink progress_to_windows(shell::EventBus* events) {
    if (events == nullptr) return {};
    return [events](const converter_core::UrlProgress& progress) {
        (void)events->emit_all("url_conversion_progress", records::write_compact(progress_record(progress)));
    };
}

// The request goes to the conversion unchecked: an empty title or list is the engine's to judge.
CommandOutcome convert_urls_to_epub(const CommandCall& call) {
    auto request = read_argument<records::UrlsRequest>(call, "request");
    if (!request) return std::unexpected(std::move(request.error()));

    RecordedWebConversion conversion{
        {request->ebook_title, "urls", std::nullopt}, "Failed to convert URLs: {}", "urls_conversion"};
    auto convert = [&request, progress = progress_to_windows(call.states.event_bus)](
                       const converter_core::ConversionConfig& config)
        -> std::expected<WrittenBook, converter_core::ConverterError> {
        auto written = converter_core::convert_urls(request->urls, request->ebook_title, progress, config,
                                                    url_conversion_options(infrastructure::get_config()));
        if (!written) return std::unexpected(std::move(written.error()));
        auto results = url_result_records(written->url_results);
        std::string message = records::url_conversion_message(results);
        return WrittenBook{std::move(written->epub_path), std::move(written->file_name), std::move(message),
                           std::move(results)};
    };
    return convert_and_record(call, conversion, convert);
}

}  // namespace

void register_page_conversions(CommandTable& table) {
    register_command(table, "convert_tabs_to_epub", CommandMode::Async, convert_tabs_to_epub);
    register_command(table, "convert_urls_to_epub", CommandMode::Async, convert_urls_to_epub);
}

void register_conversion_commands(CommandTable& table) {
    register_page_conversions(table);
    register_database_draft_conversions(table);
    register_file_store_conversions(table);
}

}  // namespace quirevane::commands
