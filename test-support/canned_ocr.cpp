/*
 * Builds bridge replies as JSON text without any OCR. The output depends on the arguments alone,
 * so a test can work out beforehand which headings, formulas and pictures a given shape yields.
 */
#include "canned_ocr.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace quirevane::test_support {

std::string canned_ocr_reply(const CannedOcrShape& shape) {
    nlohmann::json pages = nlohmann::json::array();
    // Runs on across pages, numbering the formulas and telling how many are left. The share is
    // rounded up: 7 formulas on 3 pages fall as 3, 2 and 2, and the last page takes whatever
    // remains.
    std::size_t formula = 0;
    for (std::size_t page = 0; page < shape.pages; ++page) {
        // The formulas left are shared out over the pages left.
        const std::size_t here = (shape.formulas - formula + (shape.pages - page) - 1) / (shape.pages - page);
        std::string markdown = "Journal of Canned Results\n\n";
        // Needs a non-zero pages_per_chapter. With 2, pages 0 and 2 open chapters 1 and 2.
        if (page % shape.pages_per_chapter == 0)
            markdown += fmt::format("# Chapter {}\n\n", page / shape.pages_per_chapter + 1);
        markdown += fmt::format(
            "Page {} opens with a plain paragraph about measured results and their careful reading, which "
            "a footnote explains further$^{{1}}$.\n\n",
            page + 1);
        for (std::size_t i = 0; i < here; ++i, ++formula) {
            // Formulas 0, 3, 6 and so on are display formulas; the others are inline and carry a
            // bare "<", which has to be escaped in XHTML.
            if (formula % 3 == 0)
                markdown +=
                    fmt::format("$$\\int_0^{{{0}}} x^2 \\, dx = \\frac{{{0}^3}}{{3}}$$\n\n", formula + 1);
            else
                markdown +=
                    fmt::format("The sum $a_{{{0}}} + b^{{2}} < c$ holds for case {0}.\n\n", formula + 1);
        }
        nlohmann::json images = nlohmann::json::array();
        // Zero means no pictures, and testing it first keeps the remainder from dividing by zero.
        if (shape.pictures_every != 0 && page % shape.pictures_every == 0) {
            const std::string id = fmt::format("img-{}.jpeg", page);
            markdown += fmt::format("![{0}]({0})\n\n", id);
            // The id equals the target of the Markdown picture above, which ties the two together.
            images.push_back({{"id", id},
                              {"top_left_x", 10},
                              {"top_left_y", 20},
                              {"bottom_right_x", 110},
                              {"bottom_right_y", 120},
                              {"image_base64", std::string("data:image/png;base64,") + pixel_png_base64}});
        }
        // The leading 1 answers the footnote mark in the paragraph, and the lone number at the end
        // is the page footer.
        markdown += fmt::format("1 A footnote that explains page {}.\n\n{}", page + 1, page + 1);
        pages.push_back({{"index", page}, {"markdown", markdown}, {"images", images}});
    }
    return nlohmann::json{{"success", true}, {"data", {{"pages", pages}}}}.dump();
}

std::string ocr_reply_of_pages(const std::vector<std::string>& markdowns) {
    nlohmann::json pages = nlohmann::json::array();
    for (std::size_t page = 0; page < markdowns.size(); ++page)
        pages.push_back(
            {{"index", page}, {"markdown", markdowns[page]}, {"images", nlohmann::json::array()}});
    return nlohmann::json{{"success", true}, {"data", {{"pages", pages}}}}.dump();
}

}  // namespace quirevane::test_support
