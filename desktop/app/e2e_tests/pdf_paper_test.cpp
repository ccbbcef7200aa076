// An ordinary paper through the real program: its PDF picked on the PDF page in the real file
// chooser, read by the fake OCR bridge on 127.0.0.1 with one reply that holds every case papers
// bring, and converted with the formulas drawn in the real renderer window, or left as text. The
// book is valid, keeps every sentence as often as written and every formula as a picture of its
// LaTeX or as that LaTeX, names the author typed on the page, and nothing stays under debug/.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "ordinary_paper.hpp"
#include "outcome_book.hpp"
#include "pdf_fixture.hpp"
#include "pdf_page_steps.hpp"
#include "pdf_peers.hpp"
#include "program_home.hpp"
#include "webdriver_session.hpp"

namespace quirevane::e2e_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::FormulaForms;

class OrdinaryPaper : public ::testing::Test {
protected:
    PdfPeers peers;
    window_tests::TemporaryHome home;
    ProgramHome program;
    fs::path pdf = home.path() / "ordinary-paper.pdf";
    std::vector<test_support::PaperCase> cases = test_support::ordinary_paper_cases();

    void SetUp() override {
        peers.answer(test_support::ordinary_paper_reply(cases));
        program = prepare_program_home(home, peers.service.base_url());
        std::ofstream(pdf, std::ios::binary)
            << small_pdf(static_cast<int>(test_support::ordinary_paper_pages));
    }

    // Work folders and OCR dumps left in the data folder's debug/ (its empty pdf_temp/ aside).
    std::vector<fs::path> left_under_debug() const {
        std::vector<fs::path> found;
        const fs::path debug = home.app_files() / "debug";
        std::error_code error;
        for (fs::recursive_directory_iterator entry(debug, error), end; !error && entry != end;
             entry.increment(error))
            if (entry->path() != debug / "pdf_temp") found.push_back(entry->path());
        return found;
    }

    // Converts the paper on the PDF page, formulas drawn or not, and checks the book.
    void convert_on_the_page(bool draw_formulas) {
        auto started = WebDriverSession::start(window_tests::program_path(), home.environment());
        ASSERT_TRUE(started) << started.error();
        WebDriverSession& page = **started;
        ASSERT_TRUE(wait_for_shell(page, 60s)) << "title: " << page.title();

        const auto picked = pick_pdf_on_page(page, pdf, static_cast<int>(test_support::ordinary_paper_pages),
                                             home.environment());
        ASSERT_TRUE(picked) << picked.error();
        type_into(page, "#pdf-ebook-title", "An Ordinary Paper");
        type_into(page, "#pdf-ebook-author", "Ann <Author> & Co");
        if (draw_formulas) {
            ASSERT_TRUE(page.click(".formula-option"));
        }
        const std::string checked =
            std::string(".formula-option [aria-checked=\"") + (draw_formulas ? "true" : "false") + "\"]";
        ASSERT_TRUE(wait_until([&] { return page.find(checked).has_value(); }, 30s)) << "no " << checked;

        ASSERT_TRUE(page.click(".convert-button"));
        ASSERT_TRUE(
            wait_until([&] { return page.find(".outcome-success, .outcome-error").has_value(); }, 300s))
            << "the conversion did not end; shown: " << page.text(".status-text");
        ASSERT_FALSE(page.find(".outcome-error")) << page.text(".outcome-error");
        const auto book = checked_outcome_book(page, program.output_folder);
        ASSERT_TRUE(book) << book.error();
        const auto text = test_support::read_book_text(*book);
        EXPECT_NE(
            text.entries.at("OEBPS/content.opf").find("<dc:creator>Ann &lt;Author&gt; &amp; Co</dc:creator>"),
            std::string::npos)
            << text.entries.at("OEBPS/content.opf");
        if (draw_formulas) {
            // The renderer window really drew: a formula any typesetter manages is a picture.
            EXPECT_TRUE(std::ranges::any_of(text.pictures, [](const test_support::BookPicture& picture) {
                return picture.alt == "E=mc^2" && picture.css_class.starts_with("math-inline");
            }));
        }
        test_support::expect_ordinary_paper_kept(
            text, cases, draw_formulas ? FormulaForms::PicturesOrText : FormulaForms::Text);
        const auto left = left_under_debug();
        EXPECT_TRUE(left.empty()) << left.front();
    }
};

TEST_F(OrdinaryPaper, KeepsEveryWordAndFormulaWithTheFormulasDrawn) {
    convert_on_the_page(true);
}

TEST_F(OrdinaryPaper, KeepsEveryWordAndFormulaWithTheFormulasAsText) {
    convert_on_the_page(false);
}

}  // namespace
}  // namespace quirevane::e2e_tests
