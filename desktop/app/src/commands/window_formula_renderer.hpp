#pragma once

#include "commands/dispatcher.hpp"
#include "pdf/formula_rendering.hpp"
#include "services/formula_renderer_service.hpp"

namespace quirevane::commands {

// Formulas outstanding in the renderer window at once: the page draws the requests that wait
// together in one picture, so several in flight save a round trip and a picture each. Each picture
// carries its stylesheets and fonts and costs tens of milliseconds, so the page's batch holds as
// many (MAX_BATCH in the renderer page).
inline constexpr std::size_t renderer_formulas_at_once = 16;

// The formula renderer of the program: the renderer window, driven through the shell's windows
// and events.
pdf::FormulaBatchRenderer window_formula_renderer(const CommandCall& call);

// The same renderer over a given application (the benchmarks run the window shell themselves).
pdf::FormulaBatchRenderer window_formula_renderer_of(const services::RendererApplication& application);

}  // namespace quirevane::commands
