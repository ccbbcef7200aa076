#pragma once

#include "commands/dispatcher.hpp"

namespace quirevane::commands {

// get_user_settings, save_user_settings, get_device_id, get_default_output_directory (sync);
// health_check, get_app_version.
void register_app_commands(CommandTable& table);

}  // namespace quirevane::commands
