// The PDF page in the real program: a PDF picked in the real file chooser (answered by the test
// through the X server), its page count shown, converted with its formulas against loopback fakes
// and the real renderer window, the stages and the formula progress seen on the page, and the book
// found in the library. Screenshots of the page are kept as test artefacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "outcome_book.hpp"
#include "pdf_fixture.hpp"
#include "pdf_page_steps.hpp"
#include "pdf_peers.hpp"
#include "program_home.hpp"
#include "webdriver_session.hpp"

namespace quirevane::e2e_tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Keeps every text the status line and the formula counter show, in order, from now on.
constexpr char record_shown_texts[] = R"(
  const seen = (window.__seen = { labels: [], counts: [] });
  const note = (list, selector) => {
    const element = document.querySelector(selector);
    const text = element ? element.innerText.trim() : '';
    if (text !== '' && list[list.length - 1] !== text) list.push(text);
  };
  new MutationObserver(() => {
    note(seen.labels, '.status-text');
    note(seen.counts, '.progress-count');
  }).observe(document.body, { subtree: true, childList: true, characterData: true });)";

std::string value_of(WebDriverSession& page, const std::string& css) {
    const json value = page.execute("return document.querySelector(arguments[0]).value;", json::array({css}));
    return value.is_string() ? value.get<std::string>() : "";
}

void screenshot(WebDriverSession& page, const std::string& name) {
    const auto saved = page.save_screenshot(artifact_folder() / name);
    EXPECT_TRUE(saved) << saved.error();
}

// Whether `wanted` appear in `seen` in this order, others allowed between them.
bool in_order(const std::vector<std::string>& seen, const std::vector<std::string>& wanted) {
    auto at = seen.begin();
    for (const auto& one : wanted) {
        at = std::find(at, seen.end(), one);
        if (at == seen.end()) return false;
    }
    return true;
}

TEST(PdfPage, APickedPdfIsConvertedWithItsStagesAndFormulaProgressShown) {
    PdfPeers peers;
    peers.answer(three_page_paper_reply());
    // The bridge takes a moment to read, as it does for a user, so the page shows the stage.
    peers.service.reply("POST", "/api/ocr",
                        test_support::CannedReply(200, three_page_paper_reply()).with_delay(600ms));
    window_tests::TemporaryHome home;
    const ProgramHome program = prepare_program_home(home, peers.service.base_url());
    const fs::path pdf = home.path() / "field-notes.pdf";
    std::ofstream(pdf, std::ios::binary) << small_pdf(3);
    auto started = WebDriverSession::start(window_tests::program_path(), home.environment());
    ASSERT_TRUE(started) << started.error();
    WebDriverSession& page = **started;
    ASSERT_TRUE(wait_for_shell(page, 60s)) << "title: " << page.title();

    // The picked file with its size and page count, the title taken from its name.
    const auto picked = pick_pdf_on_page(page, pdf, 3, home.environment());
    ASSERT_TRUE(picked) << picked.error();
    EXPECT_EQ(page.text(".file-name"), "field-notes.pdf");
    EXPECT_EQ(page.text(".selected-count"), "1 PDF file selected");
    EXPECT_EQ(value_of(page, "#pdf-ebook-title"), "field-notes");
    type_into(page, "#pdf-ebook-title", "Field Notes");
    type_into(page, "#pdf-ebook-author", "A. Walker");
    ASSERT_TRUE(page.click(".formula-option"));
    ASSERT_TRUE(
        wait_until([&] { return page.find(".formula-option [aria-checked=\"true\"]").has_value(); }, 30s));
    screenshot(page, "pdf-chosen.png");

    page.execute(record_shown_texts);
    ASSERT_TRUE(page.click(".convert-button"));
    // A picture of the formula step when it is caught showing; the wait ends too when the
    // conversion has already ended.
    const auto converting = [&] { return page.text(".status-text") == "Converting formulas..."; };
    if (wait_until([&] { return converting() || page.find(".outcome-success, .outcome-error").has_value(); },
                   150s) &&
        converting())
        screenshot(page, "pdf-converting.png");
    ASSERT_TRUE(wait_until([&] { return page.find(".outcome-success, .outcome-error").has_value(); }, 150s))
        << "the conversion did not end; shown: " << page.text(".status-text");
    ASSERT_FALSE(page.find(".outcome-error")) << page.text(".outcome-error");
    screenshot(page, "pdf-finished.png");

    const json seen = page.execute("return window.__seen;");
    const auto labels = seen["labels"].get<std::vector<std::string>>();
    const auto counts = seen["counts"].get<std::vector<std::string>>();
    EXPECT_TRUE(in_order(
        labels, {"Uploading PDF...", "Reading PDF...", "Converting formulas...", "Crafting ebook..."}))
        << seen.dump();
    ASSERT_FALSE(counts.empty()) << seen.dump();
    EXPECT_EQ(counts.back(), "4 / 4") << seen.dump();
    EXPECT_GE(counts.size(), 2U) << "no formula progress before the end: " << seen.dump();
    EXPECT_EQ(page.text(".progress-done"), "Formula rendering complete");
    RecordProperty("labels_seen", seen["labels"].dump());

    const auto book = checked_outcome_book(page, program.output_folder);
    ASSERT_TRUE(book) << book.error();

    // The whole document was read.
    const auto requests = peers.service.requests();
    const auto ocr =
        std::ranges::find(requests, std::string("/api/ocr"), &test_support::RecordedRequest::path);
    ASSERT_NE(ocr, requests.end());
    EXPECT_EQ(json::parse(ocr->body)["pages"], json::array({0, 1, 2})) << ocr->body;

    ASSERT_TRUE(page.click(".outcome-success button"));
    ASSERT_TRUE(wait_until([&] { return page.find_all(".book-row").size() == 1; }, 45s))
        << "the library stayed empty";
    EXPECT_EQ(page.text(".book-row .book-title"), "Field Notes");
    screenshot(page, "pdf-library.png");
}

}  // namespace
}  // namespace quirevane::e2e_tests
