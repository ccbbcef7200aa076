#pragma once

#include "dispatcher.hpp"
#include "pdf/formula_rendering.hpp"
#include "services/formula_renderer_service.hpp"

namespace quirevane::commands {

// The formula renderer of the program: the renderer window, driven through the shell's windows
// and events.
pdf::FormulaBatchRenderer window_formula_renderer(const CommandCall& call);

// The same renderer over a given application (the benchmarks run the window shell themselves).
pdf::FormulaBatchRenderer window_formula_renderer_of(const services::RendererApplication& application);

}  // namespace quirevane::commands
