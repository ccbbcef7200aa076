#pragma once

#include <string>
#include <string_view>

#include "program_under_test.hpp"
#include "shell/window_shell.hpp"

// What the in-process real-window tests share: their own pages in the form the program embeds
// its front end, and a shell whose files lie in a temporary home.
namespace quirevane::window_tests {

// `data` compressed with brotli, as the asset table holds it.
std::string brotli_compressed(std::string_view data);

// The webview's data and the file-system scope's folders inside `home`.
shell::ShellOptions shell_options_in(const TemporaryHome& home);

}  // namespace quirevane::window_tests
