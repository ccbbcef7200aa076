#pragma once

#include "commands/dispatcher.hpp"

namespace quirevane::commands {

// get_conversion_history and get_conversion_statistics, run as tasks of the run time.
void register_history_commands(CommandTable& table);

}  // namespace quirevane::commands
