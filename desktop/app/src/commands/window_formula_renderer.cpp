/*
 * Builds the function that turns a batch of extracted formulas into pictures by way of the
 * renderer window. Each run registers a fresh service, renders the batch through it and translates
 * the outcomes into the PDF side's types.
 */
#include "commands/window_formula_renderer.hpp"

#include "services/formula_renderer_service.hpp"

namespace quirevane::commands {

pdf::FormulaBatchRenderer window_formula_renderer(const CommandCall& call) {
    return window_formula_renderer_of(
        services::RendererApplication{call.states.event_bus, call.states.windows, &call.runtime, {}});
}

pdf::FormulaBatchRenderer window_formula_renderer_of(const services::RendererApplication& application) {
    // The application is captured by value, but it holds pointers to the call's states and run
    // time, so those must outlive the returned function.
    return [application](const std::vector<records::ExtractedFormula>& formulas) {
        // Each rendering stage has a service (reply map and listener) of its own.
        const services::FormulaRendererService service =
            services::register_formula_result_listener(application);
        std::vector<services::FormulaToRender> batch;
        batch.reserve(formulas.size());
        for (const auto& formula : formulas) batch.push_back({formula.latex, formula.is_block});
        // Outcomes are added in the order the service returns them, and a failed formula keeps its
        // place as an error, so one failure does not discard the others.
        std::vector<pdf::FormulaRenderOutcome> outcomes;
        outcomes.reserve(formulas.size());
        for (auto& outcome : services::render_formula_batch(service, batch, renderer_formulas_at_once)) {
            if (outcome)
                outcomes.push_back(
                    pdf::RenderedFormula{std::move(outcome->base64), outcome->width, outcome->height});
            else
                outcomes.push_back(std::unexpected(std::move(outcome.error())));
        }
        return outcomes;
    };
}

}  // namespace quirevane::commands
