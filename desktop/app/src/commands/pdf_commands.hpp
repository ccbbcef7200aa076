#pragma once

#include <functional>

#include "commands/dispatcher.hpp"
#include "pdf/formula_rendering.hpp"

namespace quirevane::commands {

// The formula renderer a conversion invoked by `call` renders with.
using FormulaRendererFactory = std::function<pdf::FormulaBatchRenderer(const CommandCall& call)>;

// The PDF commands, asynchronous: convert_pdf_to_epub, extract_pdf_formulas_step1,
// resume_pdf_conversion and get_pdf_page_count.
void register_pdf_commands(CommandTable& table, FormulaRendererFactory renderer);

}  // namespace quirevane::commands
