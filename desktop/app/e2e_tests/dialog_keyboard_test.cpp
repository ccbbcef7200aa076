// The delete dialog of the library page in the real window: Tab and Shift+Tab, pressed through
// WebDriver's key actions as the keyboard presses them, go round its two buttons and never reach
// the page behind it. (The release-notes dialog's case is among the update tests, which have the
// fake update server.)
#include <gtest/gtest.h>

#include <future>

#include "dialog_keys.hpp"
#include "outcome_book.hpp"
#include "program_home.hpp"
#include "tabs_upload.hpp"
#include "webdriver_session.hpp"

namespace quirevane::e2e_tests {
namespace {

using namespace std::chrono_literals;

TEST(DialogKeyboard, TabAndShiftTabStayInsideTheDeleteDialog) {
    window_tests::TemporaryHome home;
    const ProgramHome program = prepare_program_home(home);
    auto started = start_program(home, program);
    ASSERT_TRUE(started) << started.error();
    WebDriverSession& page = **started;

    // One book in the library, converted from a posted tab.
    auto posted = std::async(std::launch::async, [&] {
        return post_tabs(program.http_port, "Keyboard Reading",
                         {{.title = "Key Notes",
                           .url = "https://www.example.org/keys",
                           .content = "<html><body><article><h1>Key Notes</h1><p>The keys were "
                                      "pressed one after another, and each found its place.</p>"
                                      "</article></body></html>",
                           .images = {}}});
    });
    ASSERT_TRUE(wait_until([&] { return page.find(".tab-row").has_value(); }, 60s)) << "the tab never showed";
    ASSERT_EQ(posted.wait_for(bridge_answer_bound), std::future_status::ready);
    ASSERT_TRUE(page.click(".convert-button"));
    ASSERT_TRUE(wait_until([&] { return page.find(".outcome-success, .outcome-error").has_value(); }, 120s))
        << "the conversion did not end";
    ASSERT_EQ(page.find(".outcome-error"), std::nullopt) << page.text(".outcome-error");
    const auto book = checked_outcome_book(page, program.output_folder);
    ASSERT_TRUE(book) << book.error();
    ASSERT_TRUE(page.click(".outcome-success button"));
    ASSERT_TRUE(wait_until([&] { return page.find(".book-row .delete-button").has_value(); }, 45s))
        << "the library stayed empty";

    ASSERT_TRUE(page.click(".book-row .delete-button"));
    const auto kept = keyboard_goes_round(page, ".delete-dialog", {"Cancel", "Delete"});
    EXPECT_TRUE(kept) << kept.error();
    EXPECT_EQ(page.find_all(".book-row").size(), 1U);
}

}  // namespace
}  // namespace quirevane::e2e_tests
