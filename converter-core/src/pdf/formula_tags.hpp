#pragma once

// The rendered formulas put into the Markdown: each placeholder replaced by a sized image tag,
// and the lone equation numbers the images make redundant removed.

#include <cstddef>
#include <string>
#include <vector>

#include "engine/pdf/formula_images.hpp"

namespace converter_core::pdf {

// (placeholder, tag) of one rendered formula whose image file is `file_name`.
struct FormulaTag {
    std::string placeholder;
    std::string tag;
};
FormulaTag formula_image_tag(const FormulaData& formula, const std::string& file_name);

struct PlaceholderCounts {
    std::size_t block = 0;
    std::size_t inline_ = 0;
    std::size_t not_found = 0;
};

// The tag stage: every placeholder of a saved formula becomes its tag. Formulas without a saved
// image keep their placeholder for the restore stage.
PlaceholderCounts replace_formula_placeholders(std::string& markdown,
                                               const std::vector<FormulaData>& rendered,
                                               const FormulaImageMap& saved);

// Lines holding only "(N)" are removed, with the white space around them.
void remove_standalone_equation_numbers(std::string& markdown);

}  // namespace converter_core::pdf
