#include "commands/window_formula_renderer.hpp"

namespace quirevane::commands {

pdf::FormulaBatchRenderer window_formula_renderer(const CommandCall&) {
    return [](const std::vector<records::ExtractedFormula>& formulas) {
        return std::vector<pdf::FormulaRenderOutcome>(
            formulas.size(), std::unexpected(std::string("Formula renderer is not available")));
    };
}

}  // namespace quirevane::commands
