/*
 * Replaces the placeholders of rendered formulas by image tags sized from the pixel dimensions of
 * the pictures. replace_formula_placeholders takes each formula with a saved file, has
 * formula_image_tag build the pair of placeholder and tag, and swaps all occurrences in the
 * Markdown in place. Block images are sized by width, inline ones by height in em so that they
 * follow the text around them. The removal of lone equation numbers is a separate pass over the
 * same string.
 */
#include "engine/pdf/formula_tags.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>

#include "engine/engine_log.hpp"
#include "engine/html/html_escaping.hpp"
#include "engine/pdf/text_lines.hpp"
#include "engine/regex_text.hpp"

namespace converter_core::pdf {

namespace {

// The PDF pipeline's log target, which the passes before this one write to as well.
const std::string log_target = "quirevane::pdf::pdf";

auto log() {
    return engine_logger(log_target);
}

// The renderer draws at three times the CSS size.
constexpr double render_scale = 3.0;

struct BlockLayout {
    std::string css_class;
    std::string style;  // empty: no style attribute
    double display_width = 0.0;
};

// Chooses the class by CSS width: 1560 pixels give 520 and fill the line, 1200 give 400 and keep
// the plain class, 900 give 300 and are short, with a fixed "width:300.0px". An unknown width of 0
// must miss the short case, or the image would be styled to no width at all.
BlockLayout block_layout(std::uint32_t width) {
    const double display = width / render_scale;
    if (display >= 520.0) return {"math-display fill", "", display};
    if (display > 0.0 && display <= 360.0)
        return {"math-display short",
                fmt::format("width:{:.1f}px !important; height:auto !important; max-width:none !important;",
                            display),
                display};
    return {"math-display", "", display};
}

struct InlineLayout {
    bool tall = false;
    double height_em = 0.0;
    double width = 0.0;
    double height = 0.0;
    double ratio = 0.0;
};

// A picture of 150x60 pixels is 50x20 in CSS size, with ratio 0.4, so it is not tall; (20 - 2) /
// 22 gives about 0.82em. One of 150x120 is 40 high and tall, and its 38 / 22 = 1.73 is cut to
// 1.3em.
InlineLayout inline_layout(std::uint32_t width, std::uint32_t height) {
    InlineLayout layout;
    layout.width = width / render_scale;
    layout.height = height / render_scale;
    // A width of 0 means unknown; it would divide by zero here, so the ratio stays 0 and the
    // formula does not count as tall.
    layout.ratio = width == 0 ? 0.0 : layout.height / layout.width;
    layout.tall = width != 0 && (layout.height > 35.0 || layout.ratio > 0.7);
    if (height == 0) {
        layout.height_em = 0.95;
    } else {
        const double base = (layout.height > 2.0 ? layout.height - 2.0 : layout.height) / 22.0;
        // The lower bound keeps flat formulas readable at 0.8em; the upper one limits how far an
        // image can stretch its line, with more room for tall formulas.
        layout.height_em = std::min(layout.tall ? 1.3 : 1.05, std::max(0.8, base));
    }
    return layout;
}

// Counts without overlaps. The needle must not be empty, since the search would then never move
// on.
std::size_t count_occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// The LaTeX as an attribute value: the XML specials, and line breaks written as references so
// that the tag stays on one line.
std::string attribute_text(std::string_view latex) {
    // The escaping has to run first; afterwards it would also escape the "&" of the references put
    // in here.
    return replace_every(replace_every(escape_html_attribute(latex), "\r", "&#13;"), "\n", "&#10;");
}

}  // namespace

// The placeholder must be spelled exactly as the extraction wrote it, kind included, or the tag
// finds no place. A block tag brings blank lines on both sides to stand apart from the text; an
// inline tag adds none and stays in its sentence.
FormulaTag formula_image_tag(const FormulaData& formula, const std::string& file_name) {
    if (formula.is_block) {
        const BlockLayout layout = block_layout(formula.width);
        log()->debug("Block formula '{}': canvas {}x{}px -> actual {:.1f}px, class={}",
                     cut_at_character_boundary(formula.latex, 50), formula.width, formula.height,
                     layout.display_width, layout.css_class);
        std::string tag =
            layout.style.empty()
                ? fmt::format("\n\n<img src=\"math_images/{}\" alt=\"{}\" class=\"{}\" />\n\n", file_name,
                              attribute_text(formula.latex), layout.css_class)
                : fmt::format("\n\n<img src=\"math_images/{}\" alt=\"{}\" class=\"{}\" style=\"{}\" />\n\n",
                              file_name, attribute_text(formula.latex), layout.css_class, layout.style);
        return {"__FORMULA_BLOCK_" + formula.hash + "__", std::move(tag)};
    }
    const InlineLayout layout = inline_layout(formula.width, formula.height);
    log()->debug(
        "Inline formula '{}': canvas {}x{}px, actual {:.1f}x{:.1f}px (ratio {:.2f}), tall={}, "
        "target_height={:.2f}em",
        cut_at_character_boundary(formula.latex, 30), formula.width, formula.height, layout.width,
        layout.height, layout.ratio, layout.tall, layout.height_em);
    return {
        "__FORMULA_INLINE_" + formula.hash + "__",
        fmt::format(
            "<img src=\"math_images/{}\" alt=\"{}\" class=\"math-inline\"{} style=\"height:{:.3f}em;\" />",
            file_name, attribute_text(formula.latex), layout.tall ? " data-tall=\"true\"" : "",
            layout.height_em)};
}

PlaceholderCounts replace_formula_placeholders(std::string& markdown,
                                               const std::vector<FormulaData>& rendered,
                                               const FormulaImageMap& saved) {
    log()->info("Replacing formula placeholders with image tags...");
    PlaceholderCounts counts;
    for (const auto& formula : rendered) {
        const auto file = saved.find(formula.hash);
        if (file == saved.end()) continue;
        const FormulaTag tag = formula_image_tag(formula, file->second);
        const char* kind = formula.is_block ? "block" : "inline";
        // A later record with the same hash and kind finds its placeholders already replaced and
        // is counted as not found.
        const std::size_t occurrences = count_occurrences(markdown, tag.placeholder);
        if (occurrences == 0) {
            ++counts.not_found;
            log()->warn("Placeholder not found in markdown ({}): {}", kind, tag.placeholder);
            continue;
        }
        markdown = replace_every(markdown, tag.placeholder, tag.tag);
        (formula.is_block ? counts.block : counts.inline_) += occurrences;
        log()->debug("Replaced {} occurrences of {} placeholder: {} -> {}", occurrences, kind,
                     tag.placeholder, file->second);
    }
    log()->info("Formula replacement completed: {} block, {} inline replaced, {} not found", counts.block,
                counts.inline_, counts.not_found);
    return counts;
}

void remove_standalone_equation_numbers(std::string& markdown) {
    const std::string space = unicode_space();
    // Both line anchors are needed: "(12)" alone on a line goes, "see (12)" stays.
    const RE2 pattern("(?m)^" + space + "*\\((\\p{Nd}+)\\)" + space + "*$");
    if (!pattern.ok()) return;
    std::string removed = delete_all(markdown, pattern);
    // Deleting can only shorten the text, so an equal size means that nothing matched and the
    // string is left as it is.
    if (removed.size() < markdown.size()) {
        markdown = std::move(removed);
        log()->info("Removed standalone equation numbers from markdown");
    }
}

}  // namespace converter_core::pdf
