// The real program, drawing as a new user's would (no compositing asked for), through commands
// whose answers come seconds late: a URL list with an address that accepts the connection and
// never answers still makes its book, a list whose only address never answers fails, and the
// window lives through both, three rounds in a row, and answers the page after each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "outcome_book.hpp"
#include "page_server.hpp"
#include "program_home.hpp"
#include "webdriver_session.hpp"

namespace quirevane::e2e_tests {
namespace {

using namespace std::chrono_literals;

std::string article(const std::string& title, const std::string& sentence) {
    std::string body;
    for (int i = 0; i < 12; ++i) body += "<p>" + sentence + " Paragraph " + std::to_string(i) + ".</p>";
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body><article><h1>" + title +
           "</h1>" + body + "</article></body></html>";
}

// The page's fetch of each address gives up after `seconds`.
void set_url_fetch_timeout(const window_tests::TemporaryHome& home, int seconds) {
    const auto path = home.app_files() / "config.toml";
    std::stringstream config;
    config << std::ifstream(path).rdbuf();
    std::ofstream(path) << std::regex_replace(config.str(), std::regex("url_fetch_timeout = [0-9]+"),
                                              "url_fetch_timeout = " + std::to_string(seconds));
}

// Puts the addresses and the title into the URL list page's fields as typing would.
void enter_list(WebDriverSession& page, const std::vector<std::string>& addresses, const std::string& title) {
    std::string lines;
    for (const auto& address : addresses) lines += address + "\n";
    page.execute(R"(
        const [lines, title] = arguments;
        for (const [selector, value] of [['textarea#urls', lines], ['#ebook-title', title]]) {
            const field = document.querySelector(selector);
            field.value = value;
            field.dispatchEvent(new Event('input', { bubbles: true }));
        })",
                 nlohmann::json::array({lines, title}));
}

// Clicks the page's Convert button and waits for the outcome line of this conversion. Every list
// here holds an address that never answers, so the conversion runs long enough to be seen.
std::string convert_and_wait(WebDriverSession& page) {
    if (!page.click(".convert-button")) return "the Convert button could not be clicked";
    if (!wait_until([&] { return page.find(".conversion-status .status-text").has_value(); }, 60s))
        return "the conversion did not start";
    if (!wait_until([&] { return !page.find_all(".outcome-success, .outcome-error").empty(); }, 240s))
        return "the conversion did not end";
    return page.text(".conversion-status");
}

TEST(LateReplies, TheWindowLivesThroughConversionsWhoseAddressesNeverAnswer) {
    // The window draws as it would on the user's machine here: the program decides on compositing.
    unsetenv("WEBKIT_FORCE_COMPOSITING_MODE");
    test_support::PageServer pages;
    pages.page("/harbour", article("Harbour Notes", "The tide came in twice today."));
    pages.page("/lighthouse", article("Lighthouse Log", "The lamp turned all night without a fault."));
    pages.route("/never", [&](const httplib::Request&, httplib::Response& response) {
        pages.wait_for([](const test_support::PageServerStats& stats) { return stats.stopping; }, 10min);
        test_support::answer(response, 503, "gone");
    });

    window_tests::TemporaryHome home;
    const ProgramHome program = prepare_program_home(home);
    // Long beside what the pages that answer take on a busy machine; the one that never answers
    // costs two attempts of it.
    set_url_fetch_timeout(home, 15);
    auto started = start_program(home, program);
    ASSERT_TRUE(started) << started.error();
    WebDriverSession& page = **started;
    ASSERT_TRUE(page.click("button.nav-item[data-page=\"urls\"]"));
    ASSERT_TRUE(wait_until([&] { return page.find("textarea#urls").has_value(); }, 45s))
        << "no URL list page";

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        enter_list(page, {pages.url("/harbour"), pages.url("/never"), pages.url("/lighthouse")},
                   "Partly Answered " + std::to_string(round));
        const std::string partial = convert_and_wait(page);
        EXPECT_NE(partial.find("2 of 3 addresses converted; 1 failed"), std::string::npos) << partial;
        const auto book = checked_outcome_book(page, program.output_folder);
        EXPECT_TRUE(book) << book.error();

        enter_list(page, {pages.url("/never")}, "Never Answered " + std::to_string(round));
        const std::string failed = convert_and_wait(page);
        EXPECT_NE(failed.find("All URLs failed"), std::string::npos) << failed;

        // The window still answers its page, and the page its commands.
        const auto version = page.execute_async(R"(
            const done = arguments[arguments.length - 1];
            window.quirevane.invoke('get_app_version').then(done, (error) => done('error: ' + error));)");
        ASSERT_TRUE(version.is_string()) << version.dump();
        EXPECT_FALSE(version.get<std::string>().starts_with("error")) << version.dump();
    }
}

}  // namespace
}  // namespace quirevane::e2e_tests
