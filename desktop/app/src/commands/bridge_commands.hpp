#pragma once

#include "commands/dispatcher.hpp"

namespace quirevane::commands {

// get_bridge_status: the text the window shows when the bridge could not take its port at
// start-up, or null. check_http_port {port}: why that port cannot serve the bridge, or null.
void register_bridge_commands(CommandTable& table);

}  // namespace quirevane::commands
