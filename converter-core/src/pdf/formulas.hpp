#pragma once

// LaTeX formulas of the OCR Markdown: cut out behind placeholders named by the formula hash, and
// put back as LaTeX where no image replaced them.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace converter_core::pdf {

struct ExtractedFormula {
    std::string latex;  // entities unescaped
    bool is_block = false;

    bool operator==(const ExtractedFormula&) const = default;
};

// 64 lowercase hexadecimal characters: the SHA-256 of the text's bytes, exactly as given.
std::string formula_hash(std::string_view latex);

// Whether the text has the form of a formula hash (and so is safe inside a file name).
bool is_formula_hash(std::string_view text);

struct FormulaExtraction {
    std::string markdown;                    // with "__FORMULA_BLOCK_<hash>__" / "__FORMULA_INLINE_<hash>__"
    std::vector<ExtractedFormula> formulas;  // display formulas in text order, then inline ones
};

FormulaExtraction extract_formulas(std::string_view markdown);

struct StoredFormula {
    std::string latex;
    bool is_block = false;
};
using FormulaRestoreMap = std::unordered_map<std::string, StoredFormula>;

// The text written as Markdown that the reader shows byte for byte: line breaks and ASCII
// punctuation as numeric character references, which the reader takes as plain characters.
std::string markdown_literal(std::string_view text);

// The LaTeX for one placeholder's hash ("$$…$$" for a display placeholder, "$…$" for an inline
// one), as `markdown_literal`, adding one to `restored`; "[Formula rendering failed]" (as
// well literal) when the hash has no record.
std::string restore_formula_placeholder(std::string_view hash, bool block, const FormulaRestoreMap& formulas,
                                        std::size_t& restored);

struct FormulaRestoration {
    std::string markdown;
    std::size_t restored = 0;
};

FormulaRestoration restore_unresolved_formulas(std::string_view markdown,
                                               const std::vector<ExtractedFormula>& formulas);

}  // namespace converter_core::pdf
