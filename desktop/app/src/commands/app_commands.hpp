#pragma once

#include "dispatcher.hpp"

namespace quirevane::commands {

// get_user_settings, save_user_settings, get_device_id (sync); health_check, get_app_version.
void register_app_commands(CommandTable& table);

}  // namespace quirevane::commands
