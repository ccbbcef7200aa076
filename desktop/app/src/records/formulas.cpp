#include "records/formulas.hpp"

#include "records/json_io.hpp"

namespace quirevane::records {

std::expected<FormulaRenderResult, std::string> parse_formula_render_result(std::string_view text) {
    return read_from_text<FormulaRenderResult>(text);
}

}  // namespace quirevane::records
