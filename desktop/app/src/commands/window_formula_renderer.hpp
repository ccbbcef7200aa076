#pragma once

#include "dispatcher.hpp"
#include "pdf/formula_rendering.hpp"

namespace quirevane::commands {

// The formula renderer of the program: the renderer window, driven through the shell's windows
// and events.
pdf::FormulaBatchRenderer window_formula_renderer(const CommandCall& call);

}  // namespace quirevane::commands
