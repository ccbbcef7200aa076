#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "engine/conversions.hpp"
#include "infrastructure/config.hpp"
#include "records/user_settings.hpp"

namespace quirevane {

// Where a book goes when the settings name no folder: Downloads, else "download" in the data
// folder. The settings page shows this same folder, so what it says is where books are written.
std::filesystem::path default_output_dir();

// The absolute output folder (the caller's unless blank, else default_output_dir()) and scratch
// root (a relative one under the data folder, as given otherwise) and the keep switch of the
// configuration. Reads get_config(); cannot fail.
converter_core::ConversionConfig resolve_output_paths(const std::optional<std::string>& output_directory);
// The same from the given configuration.
converter_core::ConversionConfig resolve_output_paths(const infrastructure::AppConfig& config,
                                                      const std::optional<std::string>& output_directory);

// Shows the produced file in the file manager when the settings ask for it; a failure is only
// logged as a warning.
void reveal_output_if_enabled(const records::UserSettings& settings, const std::filesystem::path& file);

}  // namespace quirevane
