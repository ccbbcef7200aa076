#pragma once

#include <chrono>

#include "commands/dispatcher.hpp"

namespace quirevane::commands {

// bring_window_to_front, bring_window_to_front_and_navigate (tasks); reveal_file_in_folder (sync).
void register_window_commands(CommandTable& table);

// How long a raised window stays always-on-top.
inline constexpr std::chrono::milliseconds always_on_top_hold{100};

}  // namespace quirevane::commands
