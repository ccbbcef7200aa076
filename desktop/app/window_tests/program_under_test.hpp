#pragma once

#include <filesystem>

#include "temporary_home.hpp"

// The built program for the real-window tests, started in a temporary home.
namespace quirevane::window_tests {

using test_support::TemporaryHome;

// The settings file with the defaults except an HTTP port chosen by the system, so several runs
// never compete for one port.
void write_settings_with_any_port(const TemporaryHome& home);

// The built program, from QUIREVANE_PROGRAM.
std::filesystem::path program_path();

}  // namespace quirevane::window_tests
