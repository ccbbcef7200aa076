/*
 * Converts the formula event payloads between JSON text and records, with the keys taken from the
 * descriptions in the header.
 */
#include "records/formulas.hpp"

#include "records/json/json_io.hpp"

namespace quirevane::records {

// A value returned may still carry `success` false; the error text here concerns unreadable JSON
// only.
std::expected<FormulaRenderResult, std::string> parse_formula_render_result(std::string_view text) {
    return read_from_text<FormulaRenderResult>(text);
}

std::string serialize_formula_render_request(const FormulaRenderRequest& request) {
    return write_compact(request);
}

std::string serialize_formula_progress(const FormulaProgress& progress) {
    return write_compact(progress);
}

}  // namespace quirevane::records
