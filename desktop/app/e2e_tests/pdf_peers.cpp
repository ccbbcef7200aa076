/*
 * Sets up canned answers for a PDF conversion and takes apart what comes out of it. `answer`
 * registers the replies, so it has to run before the conversion asks for them, and `error_reports`
 * reads back what was posted to the same fake service. The text from `three_page_paper_reply` can
 * serve as the OCR reply given to `answer`, and `formulas_of_book` collects the formula pictures
 * from the finished book's entries for comparison with it.
 */
#include "pdf_peers.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <map>

#include "canned_ocr.hpp"
#include "engine/html/html_entities.hpp"

namespace quirevane::e2e_tests {

void PdfPeers::answer(const std::string& ocr_reply) {
    using test_support::CannedReply;
    // The upload address points into the local store, so the uploaded bytes land there; the
    // download address is plain text in the reply.
    service.reply(
        "POST", "/api/r2/presign",
        CannedReply(200, R"({"success":true,"data":{"upload_url":")" + store.url("/bucket/paper.pdf?sig=s") +
                             R"(","download_url":"https://r2.example/paper.pdf?sig=g"}})"));
    service.reply("POST", "/api/pdf/token",
                  CannedReply(200, R"({"success":true,"data":{"token":"pdf-token","expires_at":2,)"
                                   R"("issued_at":1,"nonce":"n","algorithm":"HS256"}})"));
    service.reply("POST", "/api/pdf/error-log", CannedReply(200, "{}"));
    service.reply("POST", "/api/ocr", CannedReply(200, ocr_reply));
}

std::vector<nlohmann::json> PdfPeers::error_reports() const {
    std::vector<nlohmann::json> found;
    // Picks the reports out of the full request log by path, in the order of that log. A body that
    // is not JSON makes the parse throw, which fails the calling test.
    for (const auto& request : service.requests())
        if (request.path == "/api/pdf/error-log") found.push_back(nlohmann::json::parse(request.body));
    return found;
}

std::string three_page_paper_reply() {
    const std::string header = "Journal of Canned Results\n\n";
    const std::vector<std::string> pages = {
        header +
            "# Chapter 1\n\nThe first page opens with a plain paragraph about measured results, which a "
            "footnote explains further$^{1}$. A square $x^2$ comes first.\n\n"
            "$$\\sum_{i=1}^{n} i^2 = \\frac{n(n+1)(2n+1)}{6}$$\n\n![img-0.jpeg](img-0.jpeg)\n\n"
            "1 A footnote that explains the first page.\n\n1",
        header +
            "The second page goes on with a longer sum $a_1 + a_2 + a_3 + a_4 + a_5 + a_6 + a_7 + a_8$ "
            "written inline in the running text of the paragraph.\n\n2",
        header +
            "# Chapter 2\n\nThe third page closes with an integral and its value.\n\n"
            "$$\\int_0^1 x^2 \\, dx = \\frac{1}{3}$$\n\n3",
    };
    nlohmann::json reply_pages = nlohmann::json::array();
    for (std::size_t index = 0; index < pages.size(); ++index) {
        nlohmann::json images = nlohmann::json::array();
        // The picture belongs to the first page, and its id must equal the name in that page's
        // markdown, or the reference has no image to resolve to. The other pages carry an empty
        // array.
        if (index == 0)
            images.push_back(
                {{"id", "img-0.jpeg"},
                 {"top_left_x", 10},
                 {"top_left_y", 20},
                 {"bottom_right_x", 110},
                 {"bottom_right_y", 120},
                 {"image_base64", std::string("data:image/png;base64,") + test_support::pixel_png_base64}});
        reply_pages.push_back({{"index", index}, {"markdown", pages[index]}, {"images", images}});
    }
    return nlohmann::json{{"success", true}, {"data", {{"pages", reply_pages}}}}.dump();
}

std::vector<BookFormula> formulas_of_book(const std::map<std::string, std::string>& book_entries) {
    // Every formula picture of the content documents names its LaTeX in its alt text.
    static const RE2 picture("(<img\\b[^>]*\\bsrc=\"[^\"]*math_images/[^\"]*\"[^>]*>)");
    // Drops the leading folders: `../math_images/f1.png` gives `math_images/f1.png`, which can be
    // compared with entry names whatever folder the document is in.
    static const RE2 source("\\bsrc=\"(?:[^\"]*/)?(math_images/[^\"]*)\"");
    static const RE2 alt("\\balt=\"([^\"]*)\"");
    static const RE2 css_class("\\bclass=\"([^\"]*)\"");
    std::vector<BookFormula> formulas;
    for (const auto& [name, bytes] : book_entries) {
        if (!name.ends_with(".xhtml")) continue;
        re2::StringPiece input(bytes);
        std::string tag;
        // Each match moves `input` past the tag it found, which is what ends the loop.
        while (RE2::FindAndConsume(&input, picture, &tag)) {
            std::string image;
            std::string latex;
            std::string classes;
            RE2::PartialMatch(tag, source, &image);
            RE2::PartialMatch(tag, alt, &latex);
            RE2::PartialMatch(tag, css_class, &classes);
            // The class has to begin with `math-display` to count as a block. An absent alt or
            // class leaves its string empty, so the formula is still listed.
            BookFormula found{converter_core::unescape_html_entities(latex),
                              classes.starts_with("math-display"), std::nullopt};
            for (const auto& [entry, data] : book_entries)
                if (entry.ends_with("/" + image)) found.png = data;
            formulas.push_back(std::move(found));
        }
    }
    return formulas;
}

}  // namespace quirevane::e2e_tests
