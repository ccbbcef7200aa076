/*
 * Describes formulas on their way through a PDF conversion: found in the text, sent out for
 * rendering, received back as an image and stored with their size. Requests and results are
 * separate events, matched by `request_id`. Each struct has a RecordDescription that sets its JSON
 * keys and says which of them may be missing.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json/record_descriptor.hpp"

namespace quirevane::records {

// A formula as found in the OCR text.
struct ExtractedFormula {
    std::string latex;
    // Carried along from extraction to the render request and the stored formula, so the three
    // records agree on the kind of formula.
    bool is_block = false;

    // Compares member by member; a member added later takes part without further code.
    bool operator==(const ExtractedFormula&) const = default;
};

// A formula with its rendered PNG image (Base64 in `svg`); written pretty into formulas.json.
struct FormulaData {
    std::string latex;
    std::string hash;
    std::string svg;
    bool is_block = false;
    // 0 stands for a size that wasn't given, because the description lets both dimensions be
    // absent from the JSON.
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // Includes the whole image text, so two formulas with the same LaTeX but different images are
    // unequal.
    bool operator==(const FormulaData&) const = default;
};

// Payload of "render-formula".
struct FormulaRenderRequest {
    // The result has a member of the same name; the answer must bring this value back to be
    // matched with its request.
    std::string request_id;
    std::string latex;
    bool is_block = false;
};

// Payload of "formula-rendered".
struct FormulaRenderResult {
    std::string request_id;
    // Starts false. The image members are optional, so a result can report a failure without them,
    // and code must check them even when this is true.
    bool success = false;
    std::optional<std::string> base64;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::string> error;

    bool operator==(const FormulaRenderResult&) const = default;
};

// Payload of "formula-progress": keys in alphabetical order, `error` only with the state "failed".
struct FormulaProgress {
    // The members stand in the order of the JSON keys; the description below repeats that order.
    std::uint64_t current = 0;
    std::optional<std::string> error;
    // Plain text, not an enum: nothing here ties `error` to the "failed" state, so the code that
    // fills the record keeps that rule.
    std::string state;
    std::uint64_t total = 0;

    bool operator==(const FormulaProgress&) const = default;
};

// Result of the first step of a two-step PDF conversion.
struct FormulaExtractionResult {
    std::string conversion_id;
    std::string markdown;
    // An empty list is a valid result: a document without formulas still has its markdown.
    std::vector<ExtractedFormula> formulas;
};

template <>
struct RecordDescription<ExtractedFormula> {
    static constexpr auto descriptor =
        describe<ExtractedFormula>("ExtractedFormula", required("latex", &ExtractedFormula::latex),
                                   required("is_block", &ExtractedFormula::is_block));
};

// `width` and `height` have a default, so formula data without them can still be read and keeps 0,
// while a missing `latex`, `hash`, `svg` or `is_block` is an error.
template <>
struct RecordDescription<FormulaData> {
    static constexpr auto descriptor = describe<FormulaData>(
        "FormulaData", required("latex", &FormulaData::latex), required("hash", &FormulaData::hash),
        required("svg", &FormulaData::svg), required("is_block", &FormulaData::is_block),
        with_default("width", &FormulaData::width), with_default("height", &FormulaData::height));
};

template <>
struct RecordDescription<FormulaRenderRequest> {
    static constexpr auto descriptor = describe<FormulaRenderRequest>(
        "FormulaRenderRequest", required("request_id", &FormulaRenderRequest::request_id),
        required("latex", &FormulaRenderRequest::latex),
        required("is_block", &FormulaRenderRequest::is_block));
};

// Just `request_id` and `success` must be present, which is enough to match a reply and see that
// it failed.
template <>
struct RecordDescription<FormulaRenderResult> {
    static constexpr auto descriptor = describe<FormulaRenderResult>(
        "FormulaRenderResult", required("request_id", &FormulaRenderResult::request_id),
        required("success", &FormulaRenderResult::success), optional("base64", &FormulaRenderResult::base64),
        optional("width", &FormulaRenderResult::width), optional("height", &FormulaRenderResult::height),
        optional("error", &FormulaRenderResult::error));
};

// Entries are listed alphabetically to give the key order promised above; put a new key in its
// alphabetical place, not at the end.
template <>
struct RecordDescription<FormulaProgress> {
    static constexpr auto descriptor = describe<FormulaProgress>(
        "FormulaProgress", required("current", &FormulaProgress::current),
        left_out_when_empty("error", &FormulaProgress::error), required("state", &FormulaProgress::state),
        required("total", &FormulaProgress::total));
};

// `formulas` nests ExtractedFormula records, so their description has to come earlier in the
// header.
template <>
struct RecordDescription<FormulaExtractionResult> {
    static constexpr auto descriptor = describe<FormulaExtractionResult>(
        "FormulaExtractionResult", required("conversion_id", &FormulaExtractionResult::conversion_id),
        required("markdown", &FormulaExtractionResult::markdown),
        required("formulas", &FormulaExtractionResult::formulas));
};

// Reads the payload text of one "formula-rendered" event.
std::expected<FormulaRenderResult, std::string> parse_formula_render_result(std::string_view text);

// The compact JSON texts of "render-formula" and "formula-progress".
std::string serialize_formula_render_request(const FormulaRenderRequest& request);
std::string serialize_formula_progress(const FormulaProgress& progress);

}  // namespace quirevane::records
