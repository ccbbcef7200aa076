#pragma once

#include "shell/shell_context.hpp"

namespace quirevane {

// The application icon, 256 x 256 8-bit RGBA: a white open book on a dark rounded square.
shell::WindowIcon draw_app_icon();

}  // namespace quirevane
