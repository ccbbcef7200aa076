/*
 * Translates between the desktop records and the engine's types, and packs engine calls as
 * EngineConversion callables. The input moves into a callable when it is built; a conversion flow
 * runs it later with a ConversionConfig and gets a WrittenBook or the engine's error. Each
 * callable owns its input, so it may outlive the record it was made from.
 */
#include "commands/conversion_engine.hpp"

namespace quirevane::commands {

std::vector<converter_core::TabInfo> engine_tabs(std::vector<records::TabInfo>&& tabs) {
    std::vector<converter_core::TabInfo> converted;
    converted.reserve(tabs.size());
    for (auto& tab : tabs) {
        converter_core::TabInfo engine_tab{
            std::move(tab.title), std::move(tab.url), std::move(tab.content), {}};
        engine_tab.images.reserve(tab.images.size());
        for (auto& image : tab.images) {
            engine_tab.images.push_back({std::move(image.url), std::move(image.data),
                                         std::move(image.binary_data), std::move(image.content_type)});
        }
        converted.push_back(std::move(engine_tab));
    }
    // The elements have been moved from by now; clearing leaves the caller an empty list instead
    // of tabs with unspecified texts.
    tabs.clear();
    return converted;
}

namespace {

records::UrlStatus status_record(converter_core::UrlStatus status) {
    // There is no default case, so a compiler can warn when the engine's enum gains a value. A
    // value that matches no case is reported as Failed.
    switch (status) {
        case converter_core::UrlStatus::Processing:
            return records::UrlStatus::Processing;
        case converter_core::UrlStatus::Success:
            return records::UrlStatus::Success;
        case converter_core::UrlStatus::Failed:
            return records::UrlStatus::Failed;
    }
    return records::UrlStatus::Failed;
}

}  // namespace

records::UrlProgress progress_record(const converter_core::UrlProgress& progress) {
    return {progress.current, progress.total, progress.url, status_record(progress.status), progress.error};
}

std::vector<records::UrlConversionResult> url_result_records(
    const std::vector<converter_core::UrlConversionResult>& results) {
    std::vector<records::UrlConversionResult> converted;
    converted.reserve(results.size());
    for (const auto& result : results)
        converted.push_back({result.url, result.success, result.error_message});
    return converted;
}

EngineConversion tabs_conversion(std::vector<records::TabInfo> tabs, std::string title, std::string message) {
    // The translation runs here, once, while the lambda is built. The lambda is not mutable, so a
    // run cannot move its captures away, and `message` is copied into the book.
    return [tabs = engine_tabs(std::move(tabs)), title = std::move(title),
            message = std::move(message)](const converter_core::ConversionConfig& config)
               -> std::expected<WrittenBook, converter_core::ConverterError> {
        auto written = converter_core::convert_tabs(tabs, title, config);
        if (!written) return std::unexpected(std::move(written.error()));
        return WrittenBook{std::move(written->epub_path), std::move(written->file_name), message,
                           std::nullopt};
    };
}

converter_core::UrlConversionOptions url_conversion_options(const infrastructure::AppConfig& config) {
    converter_core::UrlConversionOptions options;
    // A configured 45 sets timeout_secs to 45; a 0 leaves the value that the options were
    // constructed with.
    if (config.timeouts.url_fetch_timeout > 0) options.timeout_secs = config.timeouts.url_fetch_timeout;
    return options;
}

EngineConversion urls_conversion_without_progress(std::vector<std::string> urls, std::string title,
                                                  std::string message) {
    return [urls = std::move(urls), title = std::move(title),
            message = std::move(message)](const converter_core::ConversionConfig& config)
               -> std::expected<WrittenBook, converter_core::ConverterError> {
        // The empty braces are the progress sink, so nothing is reported. The configuration is
        // read when the conversion runs, not when the callable is built.
        auto written = converter_core::convert_urls(urls, title, {}, config,
                                                    url_conversion_options(infrastructure::get_config()));
        if (!written) return std::unexpected(std::move(written.error()));
        return WrittenBook{std::move(written->epub_path), std::move(written->file_name), message,
                           std::nullopt};
    };
}

}  // namespace quirevane::commands
