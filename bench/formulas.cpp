// Renders 200 formulas (inline and display, of growing length) through the program's real
// renderer window, as many at once as the program sends, and prints formulas per second. Needs a
// display: run it as xvfb-run -a dbus-run-session -- build/bench/formulas

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "commands/window_formula_renderer.hpp"
#include "real_renderer.hpp"
#include "scratch_folder.hpp"

namespace {

using quirevane::services::FormulaToRender;

std::vector<FormulaToRender> sample_formulas(std::size_t count) {
    const std::vector<std::string> shapes = {
        "x_{{{}}}^2 + y_{{{}}}^2",
        "\\frac{{a_{{{}}}}}{{b_{{{}}} + 1}}",
        "\\sum_{{i=1}}^{{{}}} i^{{{}}}",
        "\\int_0^{{{}}} f(t)\\,dt \\le C_{{{}}}",
        "\\begin{{pmatrix}} {} & 0 \\\\ 0 & {} \\end{{pmatrix}}",
    };
    std::vector<FormulaToRender> formulas;
    formulas.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& shape = shapes[i % shapes.size()];
        formulas.push_back({fmt::format(fmt::runtime(shape), i, i + 1), i % 3 == 0});
    }
    return formulas;
}

}  // namespace

int main() {
    const auto formulas = sample_formulas(200);
    quirevane::test_support::ScratchFolder scratch("quirevane-formulas-bench");
    quirevane::services::FormulaRendererTimings timings;
    std::size_t rendered = 0;
    std::chrono::duration<double> elapsed{};
    auto ran = quirevane::window_tests::with_real_renderer(
        scratch.path(), timings, [&](const quirevane::services::RendererApplication& application) {
            const auto service = quirevane::services::register_formula_result_listener(application);
            // The window's start and the fonts' first load are not part of the figure.
            constexpr std::size_t at_once = quirevane::commands::renderer_formulas_at_once;
            (void)quirevane::services::render_formula_batch(service, {{"x", false}}, at_once);
            const auto started = std::chrono::steady_clock::now();
            for (const auto& outcome : quirevane::services::render_formula_batch(service, formulas, at_once))
                rendered += outcome ? 1 : 0;
            elapsed = std::chrono::steady_clock::now() - started;
        });
    if (!ran) {
        fmt::print(stderr, "formulas: {}\n", ran.error());
        return 1;
    }
    fmt::print("{} formulas, {} rendered, {:.2f} s, {:.1f} formulas per second\n", formulas.size(), rendered,
               elapsed.count(), static_cast<double>(formulas.size()) / elapsed.count());
    return rendered == formulas.size() ? 0 : 1;
}
