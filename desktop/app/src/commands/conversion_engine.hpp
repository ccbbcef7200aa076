#pragma once

#include <string>
#include <vector>

#include "commands/conversion_steps.hpp"
#include "engine/conversions.hpp"
#include "infrastructure/config.hpp"
#include "records/command_results.hpp"
#include "records/tab_info.hpp"

// The engine calls of the conversion commands, and the translations between the desktop
// program's records and the engine's own types.
namespace quirevane::commands {

// The tabs as the engine reads them, their texts and picture bytes moved over; the image fields
// the engine does not use are dropped.
std::vector<converter_core::TabInfo> engine_tabs(std::vector<records::TabInfo>&& tabs);

// A progress report as the payload record of "url_conversion_progress".
records::UrlProgress progress_record(const converter_core::UrlProgress& progress);

// The engine's per-address results as the records of a ConversionResult.
std::vector<records::UrlConversionResult> url_result_records(
    const std::vector<converter_core::UrlConversionResult>& results);

// The URL road's options from config.toml: every attempt at a page or a picture is limited to
// `url_fetch_timeout` seconds (the engine's own limit when the value is 0).
converter_core::UrlConversionOptions url_conversion_options(const infrastructure::AppConfig& config);

// convert_tabs over the tabs and title; the book answers `message`.
EngineConversion tabs_conversion(std::vector<records::TabInfo> tabs, std::string title, std::string message);

// convert_urls without progress reports; the per-address results are dropped and the book
// answers `message` however many addresses failed.
EngineConversion urls_conversion_without_progress(std::vector<std::string> urls, std::string title,
                                                  std::string message);

}  // namespace quirevane::commands
