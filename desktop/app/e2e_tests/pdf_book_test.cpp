// The real program converts a small real PDF invoked from its page, against a fake service, object
// store and OCR bridge on 127.0.0.1, with the real formula renderer window typesetting the formulas:
// once in one call, once in two steps with the caller's formula list.
#include <gtest/gtest.h>

#include <fstream>

#include "book_entries.hpp"
#include "outcome_book.hpp"
#include "page_invoke.hpp"
#include "pdf_fixture.hpp"
#include "pdf_peers.hpp"
#include "png_picture.hpp"
#include "program_home.hpp"
#include "webdriver_session.hpp"

namespace quirevane::e2e_tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::decode_png;
using test_support::PngPicture;
using namespace std::chrono_literals;

// Gives each test its own fake peers, home folder and running program, so history and library
// start out empty. Members are destroyed in reverse order of declaration, so the session goes
// before the home and the peers that the program works with; keep it declared last.
class PdfBook : public ::testing::Test {
protected:
    PdfPeers peers;
    window_tests::TemporaryHome home;
    ProgramHome program;
    // Built from home while the fixture is constructed, so home has to be declared above it. The
    // file itself is written in SetUp.
    fs::path pdf = home.path() / "paper.pdf";
    std::unique_ptr<WebDriverSession> session;

    // The canned reply, the program's home and the PDF are in place before the program starts. A
    // failed ASSERT here keeps the test body from running, so the tests can use session without
    // checking it for null.
    void SetUp() override {
        peers.answer(three_page_paper_reply());
        program = prepare_program_home(home, peers.service.base_url());
        // The stream is a temporary that closes at the end of this statement, so the whole PDF is
        // on disk before the program or fs::file_size looks at it.
        std::ofstream(pdf, std::ios::binary) << small_pdf(3);
        auto started = WebDriverSession::start(window_tests::program_path(), home.environment());
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
        ASSERT_TRUE(wait_for_shell(*session, 60s)) << "title: " << session->title();
    }

    // The limit covers a whole conversion, formulas included, since the answer to a convert
    // command comes only when its promise settles.
    std::expected<json, std::string> invoke(const std::string& command, const json& arguments) {
        return invoke_in_page(*session, command, arguments, 150s);
    }

    // Uses EXPECT, so a test goes on to its other checks after an invalid book. The error is read
    // only on failure, when there is one.
    static void expect_valid_book(const fs::path& book) {
        const auto checked = check_book_file(book);
        EXPECT_TRUE(checked) << checked.error();
    }
};

// Keeps the LaTeX beside its decoded picture, so that picture_of can find a picture by its
// formula.
struct Decoded {
    BookFormula formula;
    PngPicture picture;
};

// Every formula of the book is a decodable PNG with ink on it; the size of each follows its LaTeX.
std::vector<Decoded> expect_plausible_images(const std::vector<BookFormula>& formulas) {
    std::vector<Decoded> decoded;
    for (const auto& formula : formulas) {
        // A missing or undecodable picture fails the test but not the loop, so one run reports
        // every bad formula. The returned list is then shorter than the input, and its indexes no
        // longer match.
        if (!formula.png) {
            ADD_FAILURE() << "no image in the book for " << formula.latex;
            continue;
        }
        auto picture = decode_png(*formula.png);
        if (!picture) {
            ADD_FAILURE() << "the image of " << formula.latex << " does not decode";
            continue;
        }
        // The bounds are exclusive and loose: widths of 6 to 1999 pixels and heights of 6 to 399
        // pass. They catch blank, collapsed or runaway pictures without tying the test to exact
        // font metrics.
        EXPECT_GT(picture->dark_pixels(), 20) << formula.latex << " has no ink";
        EXPECT_GT(picture->width, 5) << formula.latex;
        EXPECT_LT(picture->width, 2000) << formula.latex;
        EXPECT_GT(picture->height, 5) << formula.latex;
        EXPECT_LT(picture->height, 400) << formula.latex;
        decoded.push_back({formula, std::move(*picture)});
    }
    return decoded;
}

// Returns the first formula that starts with the given LaTeX, or null when none does. The pointer
// leads into the caller's vector, so that vector must outlive it and stay unchanged.
const PngPicture* picture_of(const std::vector<Decoded>& decoded, std::string_view latex_start) {
    for (const auto& one : decoded)
        if (one.formula.latex.starts_with(latex_start)) return &one.picture;
    return nullptr;
}

// Follows one conversion from the page count through the upload, the book and its pictures to the
// database rows, so a failure shows which stage broke.
TEST_F(PdfBook, ConvertsInOneCallWithTheFormulasTypesetInTheRendererWindow) {
    const auto pages = invoke("get_pdf_page_count", {{"pdfPath", pdf.string()}});
    ASSERT_TRUE(pages) << pages.error();
    EXPECT_EQ(*pages, 3);

    // This command takes its arguments in snake_case under a single "request" key, while the other
    // commands here take camelCase keys at the top level.
    const auto result = invoke("convert_pdf_to_epub", {{"request",
                                                        {{"pdf_path", pdf.string()},
                                                         {"ebook_title", "Canned Results"},
                                                         {"ebook_author", "A. Reader"},
                                                         {"start_page", 1},
                                                         {"end_page", 3},
                                                         {"render_formulas", true}}}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["success"], true);
    EXPECT_EQ((*result)["message"], "PDF converted successfully");
    const fs::path book = (*result)["file_path"].get<std::string>();
    EXPECT_EQ(book.parent_path(), program.output_folder);
    EXPECT_EQ((*result)["filename"], book.filename().string());
    expect_valid_book(book);

    // The upload reached the store whole.
    const auto uploads = peers.store.uploads();
    // An ASSERT, because the next line reads the first upload and must not run on an empty list.
    ASSERT_EQ(uploads.size(), 1U);
    EXPECT_EQ(uploads[0].received_bytes, fs::file_size(pdf));

    const auto entries = test_support::read_book_entries(book);
    ASSERT_TRUE(entries) << entries.error();
    const auto formulas = formulas_of_book(*entries);
    ASSERT_GE(formulas.size(), 4U) << "the book holds too few formula pictures";
    const auto decoded = expect_plausible_images(formulas);
    const PngPicture* short_inline = picture_of(decoded, "x^2");
    const PngPicture* long_inline = picture_of(decoded, "a_1 + a_2");
    const PngPicture* display = picture_of(decoded, "\\sum_{i=1}");
    // Stops the test before the comparisons below dereference a null pointer.
    ASSERT_TRUE(short_inline && long_inline && display) << "a formula of the reply is missing";
    // Sizes are compared with each other rather than with fixed pixels. If "x^2" came out 20
    // pixels wide, the long sum would need at least 61, which a fixed-size placeholder picture
    // could not meet.
    EXPECT_GT(long_inline->width, 3 * short_inline->width);
    EXPECT_GT(display->height, short_inline->height);
    EXPECT_GT(display->width * display->height, short_inline->width * short_inline->height);

    // The history row ended in success and the library row points at it.
    const auto history = invoke("get_conversion_history", {{"limit", nullptr}});
    ASSERT_TRUE(history) << history.error();
    ASSERT_EQ(history->size(), 1U);
    EXPECT_EQ((*history)[0]["conversion_type"], "pdf");
    EXPECT_EQ((*history)[0]["title"], "Canned Results");
    EXPECT_EQ((*history)[0]["status"], "success");
    EXPECT_EQ((*history)[0]["file_path"], book.string());
    const auto library = invoke("get_ebooks_library", {{"limit", nullptr}});
    ASSERT_TRUE(library) << library.error();
    ASSERT_EQ(library->size(), 1U);
    EXPECT_EQ((*library)[0]["title"], "Canned Results");
    EXPECT_EQ((*library)[0]["original_format"], "pdf");
    EXPECT_EQ((*library)[0]["file_path"], book.string());
    // The two rows have to be joined by id, not just carry the same title and path.
    EXPECT_EQ((*library)[0]["conversion_history_id"], (*history)[0]["id"]);
    EXPECT_TRUE(peers.error_reports().empty());
}

// The first call returns the formulas and a conversion id, and the second spends that id to build
// the book from the list handed back. Leaving one formula out shows that the book follows the
// caller's list and not the one extracted.
TEST_F(PdfBook, ConvertsInTwoStepsWithTheCallersFormulaList) {
    const auto extracted = invoke("extract_pdf_formulas_step1", {{"pdfPath", pdf.string()},
                                                                 {"ebookTitle", "Two Steps"},
                                                                 {"ebookAuthor", nullptr},
                                                                 {"startPage", 1},
                                                                 {"endPage", 3}});
    ASSERT_TRUE(extracted) << extracted.error();
    const std::string id = (*extracted)["conversion_id"];
    json formulas = (*extracted)["formulas"];
    ASSERT_GE(formulas.size(), 4U) << formulas.dump();
    // The caller hands back every formula but the integral, which stays unrendered in the book.
    json chosen = json::array();
    for (const auto& formula : formulas)
        if (!formula["latex"].get<std::string>().starts_with("\\int")) chosen.push_back(formula);
    // Exactly one formula must have been dropped, for example 4 extracted and 3 chosen. Without
    // this, a reply with no integral would leave the checks below with nothing to prove.
    ASSERT_EQ(chosen.size() + 1, formulas.size());

    const auto resumed = invoke("resume_pdf_conversion",
                                {{"conversionId", id}, {"formulas", chosen}, {"renderFormulas", true}});
    ASSERT_TRUE(resumed) << resumed.error();
    EXPECT_EQ((*resumed)["success"], true);
    const fs::path book = (*resumed)["file_path"].get<std::string>();
    expect_valid_book(book);

    const auto entries = test_support::read_book_entries(book);
    ASSERT_TRUE(entries) << entries.error();
    const auto rendered = formulas_of_book(*entries);
    // One picture for each formula handed back, so the integral must not have been drawn after
    // all.
    EXPECT_EQ(rendered.size(), chosen.size());
    expect_plausible_images(rendered);
    // Joins all the XHTML entries, as the test does not depend on which of them holds the
    // unrendered formula.
    std::string text;
    for (const auto& [name, bytes] : *entries)
        if (name.ends_with(".xhtml")) text += bytes;
    EXPECT_NE(text.find("[Formula rendering failed]"), std::string::npos);

    // The pending conversion was taken out once.
    const auto again = invoke("resume_pdf_conversion",
                              {{"conversionId", id}, {"formulas", chosen}, {"renderFormulas", true}});
    // The dump is evaluated only when the check fails, which is just when again holds a value.
    EXPECT_FALSE(again) << again->dump();

    // No history row; the library row is named after the file.
    const auto history = invoke("get_conversion_history", {{"limit", nullptr}});
    ASSERT_TRUE(history) << history.error();
    EXPECT_TRUE(history->empty()) << history->dump();
    const auto library = invoke("get_ebooks_library", {{"limit", nullptr}});
    ASSERT_TRUE(library) << library.error();
    ASSERT_EQ(library->size(), 1U);
    EXPECT_EQ((*library)[0]["title"], book.stem().string());
    // Comparing with nullptr asks for a JSON null: with no history row, there is no id to link to.
    EXPECT_EQ((*library)[0]["conversion_history_id"], nullptr);
}

}  // namespace
}  // namespace quirevane::e2e_tests
