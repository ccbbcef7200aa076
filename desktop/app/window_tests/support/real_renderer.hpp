#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "services/formula_renderer_service.hpp"

namespace quirevane::window_tests {

// Runs `work` on a thread of its own while this thread runs the program's window shell: its own
// application context and embedded front end, the main window hidden. `work` reaches the real
// renderer window through the application handed to it. When `work` has returned, the renderer
// window is given the close delay and a little more to go, then the loop ends. Needs a display.
std::expected<void, std::string> with_real_renderer(
    const std::filesystem::path& scratch, const services::FormulaRendererTimings& timings,
    const std::function<void(const services::RendererApplication&)>& work);

}  // namespace quirevane::window_tests
