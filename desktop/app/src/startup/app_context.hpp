#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "shell/shell_context.hpp"

namespace quirevane {

// The two permission sets: "main-capability" and "formula-renderer-capability".
std::vector<shell::Capability> app_capabilities();

// The application context: identity, the main window, the permission sets resolved into the
// shell's table, the embedded front end and the updater's settings. Built once at start-up.
std::expected<shell::ShellContext, std::string> generate_app_context(
    std::span<const shell::EmbeddedAsset> assets);

// The formula renderer window's label; its page may call only its event grant.
inline constexpr const char* formula_renderer_label = "formula-renderer";

}  // namespace quirevane
