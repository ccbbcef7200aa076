#pragma once

// The rendered formula images of a conversion, saved as "formula_<hash>.png".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/converter_error.hpp"

namespace converter_core::pdf {

struct FormulaData {
    std::string latex;
    std::string hash;
    std::string svg;  // the rendered PNG as standard Base64; empty when nothing was rendered
    bool is_block = false;
    std::uint32_t width = 0;  // the rendered picture's size in pixels; 0 when not known
    std::uint32_t height = 0;
};

// Formula hash -> "formula_<hash>.png".
using FormulaImageMap = std::map<std::string, std::string>;

// Writes one file per hash into images_dir; a record without image data, with a hash that is not
// 64 lowercase hexadecimal digits, or whose data cannot be decoded or written is logged and
// skipped. Fails only when the folder cannot be created.
std::expected<FormulaImageMap, ConverterError> save_formula_pngs(const std::vector<FormulaData>& formulas,
                                                                 const std::filesystem::path& images_dir);

}  // namespace converter_core::pdf
