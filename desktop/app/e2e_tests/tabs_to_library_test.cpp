// The real program end to end: two tabs, one with a picture, posted to the bridge as the browser
// extension posts them, shown on the tab import page, converted by a click, written to the output
// folder as a valid EPUB with the picture inside, and listed on the library page. Screenshots of
// the library, tab import and URL list pages are kept as test artefacts. Tabs posted while the
// window starts still reach the tab import page.
#include <gtest/gtest.h>

#include <future>

#include "book_entries.hpp"
#include "outcome_book.hpp"
#include "png_fixture.hpp"
#include "program_home.hpp"
#include "tabs_upload.hpp"
#include "webdriver_session.hpp"

namespace quirevane::e2e_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<UploadTab> harbour_tabs(const std::string& picture) {
    return {
        {.title = "Harbour Notes",
         .url = "https://www.example.org/harbour",
         .content = "<html><head><title>Harbour Notes</title></head><body><article><h1>Harbour Notes</h1>"
                    "<p>The tide came in twice today, and the ferry waited for the second one.</p>"
                    "<p><img src=\"https://www.example.org/pictures/harbour.png\" alt=\"The harbour\"></p>"
                    "<p>Gulls followed the boats out past the breakwater.</p></article></body></html>",
         .images = {{.id = "harbour-picture",
                     .url = "https://www.example.org/pictures/harbour.png",
                     .content_type = "image/png",
                     .bytes = picture,
                     .width = 64,
                     .height = 40}}},
        {.title = "Lighthouse Log",
         .url = "https://www.example.org/lighthouse",
         .content = "<html><body><article><h1>Lighthouse Log</h1>"
                    "<p>The lamp was lit at dusk and turned all night without a fault.</p>"
                    "</article></body></html>",
         .images = {}},
    };
}

// Elements the page script can see right now.
int count(WebDriverSession& page, const std::string& css) {
    return static_cast<int>(page.find_all(css).size());
}

TEST(TabsToLibrary, PostedTabsAreConvertedOnTheTabPageAndListedInTheLibrary) {
    window_tests::TemporaryHome home;
    const ProgramHome program = prepare_program_home(home);
    auto started = start_program(home, program);
    ASSERT_TRUE(started) << started.error();
    WebDriverSession& page = **started;

    const std::string picture = noise_png(64, 40, 7);
    const std::string book_title = "Harbour Reading";
    auto posted = std::async(std::launch::async,
                             [&] { return post_tabs(program.http_port, book_title, harbour_tabs(picture)); });

    // The hand-over switches to the tab import page with every tab selected and the posted title.
    ASSERT_TRUE(wait_until([&] { return count(page, ".tab-row") == 2; }, 60s)) << "the tabs never showed";
    EXPECT_EQ(page.text(".tab-row .tab-title"), "Harbour Notes");
    EXPECT_EQ(page.execute("return document.querySelector('#ebook-title').value;"), book_title);
    EXPECT_EQ(page.text(".selection-count"), "2 of 2 selected");
    EXPECT_EQ(page.execute("return document.querySelector('button.nav-item[aria-current=\"page\"]')"
                           ".dataset.page;"),
              "plugin");

    // The bridge answers the extension once the page has taken the tabs.
    ASSERT_EQ(posted.wait_for(bridge_answer_bound), std::future_status::ready)
        << "the bridge did not answer the posted tabs within " << bridge_answer_bound.count() << " s";
    const auto answer = posted.get();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(
        nlohmann::json::parse(answer->body, nullptr, false),
        nlohmann::json({{"success", true},
                        {"message", "Tabs received. Please convert them in the desktop application."}}));

    ASSERT_TRUE(page.click(".convert-button"));
    ASSERT_TRUE(wait_until([&] { return count(page, ".outcome-success, .outcome-error") == 1; }, 120s))
        << "the conversion did not end";
    ASSERT_EQ(count(page, ".outcome-error"), 0) << page.text(".outcome-error");
    const auto book = checked_outcome_book(page, program.output_folder);
    ASSERT_TRUE(book) << book.error();
    // The tab import page with its tabs and the outcome line.
    const auto screenshot_tabs = page.save_screenshot(artifact_folder() / "tab-import.png");
    EXPECT_TRUE(screenshot_tabs) << screenshot_tabs.error();

    // The book is in the output folder, valid, and carries the uploaded picture byte for byte.
    const auto entries = test_support::read_book_entries(*book);
    ASSERT_TRUE(entries) << entries.error();
    int pictures = 0;
    for (const auto& [name, bytes] : *entries) pictures += name.ends_with(".png") && bytes == picture;
    EXPECT_EQ(pictures, 1) << "the uploaded picture is not in the book";

    // "View in Library →" opens the library, which lists the new book.
    ASSERT_TRUE(page.click(".outcome-success button"));
    ASSERT_TRUE(wait_until([&] { return count(page, ".book-row") == 1; }, 45s)) << "the library stayed empty";
    EXPECT_EQ(page.text(".book-row .book-title"), book_title);
    EXPECT_NE(page.text(".book-row .book-size"), "N/A");
    EXPECT_EQ(page.text(".showing"), "Showing 1 to 1 of 1 books");
    const auto screenshot_library = page.save_screenshot(artifact_folder() / "library.png");
    EXPECT_TRUE(screenshot_library) << screenshot_library.error();

    ASSERT_TRUE(page.click("button.nav-item[data-page=\"urls\"]"));
    ASSERT_TRUE(wait_until([&] { return count(page, "textarea#urls") == 1; }, 45s)) << "no URL list page";
    const auto screenshot_urls = page.save_screenshot(artifact_folder() / "url-list.png");
    EXPECT_TRUE(screenshot_urls) << screenshot_urls.error();
}

// Tabs posted the moment the bridge answers, while the window may still be loading its page, are
// held until the page listens and then shown; the extension is told so only then.
TEST(TabsToLibrary, TabsPostedWhileTheWindowStartsReachTheTabPage) {
    window_tests::TemporaryHome home;
    const ProgramHome program = prepare_program_home(home);
    auto starting = std::async(std::launch::async, [&] { return start_program(home); });
    ASSERT_TRUE(wait_for_bridge(program.http_port, 60s)) << "the bridge never answered";
    const auto answer = post_tabs(program.http_port, "Early Reading", harbour_tabs(noise_png(64, 40, 3)));
    auto started = starting.get();
    ASSERT_TRUE(started) << started.error();
    WebDriverSession& page = **started;

    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200) << answer->body;
    ASSERT_TRUE(wait_until([&] { return count(page, ".tab-row") == 2; }, 30s)) << "the tabs never showed";
    EXPECT_EQ(page.execute("return document.querySelector('#ebook-title').value;"), "Early Reading");
}

}  // namespace
}  // namespace quirevane::e2e_tests
