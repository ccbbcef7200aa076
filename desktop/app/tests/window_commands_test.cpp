/*
 * Calls the window commands by name through a dispatcher whose window operations and event bus are
 * fakes that record what they are asked. Raising sets the always-on-top flag at once and clears it
 * later from a timer on the runtime, so the tests wait for that call instead of expecting it on
 * return. Navigation raises first and then emits the page; revealing is tested for entries that
 * cannot be found.
 */
#include "commands/window_commands.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <vector>

#include "fake_event_bus.hpp"
#include "fake_window_operations.hpp"
#include "invocation_text.hpp"
#include "shell/event_bus.hpp"
#include "shell/window_operations.hpp"
#include "temporary_home.hpp"

namespace quirevane::commands {
namespace {

using nlohmann::json;

using RecordingWindows = test_support::FakeWindowOperations;

class WindowCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        register_window_commands(dispatcher_.commands);
        dispatcher_.runtime = &runtime_;
        dispatcher_.states.windows = &windows_;
        dispatcher_.states.event_bus = &events_;
    }

    CommandOutcome call(const std::string& name, const json& args) {
        return testing::invoke_command(dispatcher_, name, args);
    }

    RecordingWindows windows_;
    test_support::FakeEventBus events_;
    // Declared last, so its timers stop before the fakes go.
    infrastructure::Runtime runtime_{1};
    Dispatcher dispatcher_;
};

TEST_F(WindowCommandsTest, RaiseStepsInOrderAndTheFlagIsAlwaysCleared) {
    struct Case {
        std::string fail_at;
        CommandOutcome outcome;
        std::vector<std::string> steps;
    };
    // A success is compared as JSON text, hence the inner quotes; an error is plain text. The
    // steps end with the one that fails: with "focus" failing, "show main" must not be called.
    const Case cases[] = {
        {"",
         "\"Window brought to front successfully\"",
         {"on_top main", "focus main", "show main", "unminimize main"}},
        {"on_top", std::unexpected(std::string("Failed to set always on top: boom")), {"on_top main"}},
        {"focus",
         std::unexpected(std::string("Failed to focus window: boom")),
         {"on_top main", "focus main"}},
        {"show",
         std::unexpected(std::string("Failed to show window: boom")),
         {"on_top main", "focus main", "show main"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("failing at " + c.fail_at);
        // Lives for one round, while the delayed clearing still calls it. The wait below must
        // therefore see that call before the round ends.
        RecordingWindows windows;
        windows.fail_at = c.fail_at;
        dispatcher_.states.windows = &windows;
        EXPECT_EQ(call("bring_window_to_front", json::object()), c.outcome);
        auto calls = windows.calls();
        // Compares just the first calls, because the clearing may already have been recorded
        // behind them.
        EXPECT_TRUE(std::equal(c.steps.begin(), c.steps.end(), calls.begin()));
        if (c.fail_at == "on_top") {
            // The flag was not set, so there is nothing to clear and no further call is expected.
            EXPECT_EQ(calls.size(), 1u);
        } else {
            // Cleared after the hold even when focusing or showing failed.
            EXPECT_TRUE(windows.wait_for("not_on_top main"));
            EXPECT_EQ(windows.calls().back(), "not_on_top main");
        }
    }
}

TEST_F(WindowCommandsTest, NavigateRaisesThenEmitsThePageAsReceived) {
    EXPECT_EQ(call("bring_window_to_front_and_navigate", {{"page", "settings"}}),
              CommandOutcome("\"Window brought to front and navigated to page: settings\""));
    const auto emitted = events_.emitted();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].event, "navigate_to_page");
    EXPECT_EQ(emitted[0].payload, json("settings"));
    // The window is raised before the event goes out.
    EXPECT_EQ(windows_.calls().front(), "on_top main");

    // A page no one knows is sent all the same.
    EXPECT_TRUE(call("bring_window_to_front_and_navigate", {{"page", "nowhere"}}).has_value());
    EXPECT_EQ(events_.emitted().back().payload, json("nowhere"));
    EXPECT_TRUE(windows_.wait_for("not_on_top main"));
}

TEST_F(WindowCommandsTest, NavigateArgumentAndEmitFailures) {
    // A missing page, a number and null are all turned down while the arguments are read, so no
    // window is touched.
    for (const json& args : {json::object(), json{{"page", 3}}, json{{"page", nullptr}}}) {
        auto outcome = call("bring_window_to_front_and_navigate", args);
        ASSERT_FALSE(outcome.has_value()) << args;
        EXPECT_TRUE(outcome.error().starts_with(
            "invalid args `page` for command `bring_window_to_front_and_navigate`: "))
            << outcome.error();
    }
    EXPECT_TRUE(windows_.calls().empty());

    // The emission fails after the window was raised, so the error is answered but the flag must
    // still be cleared by the timer.
    events_.refuse_emissions();
    EXPECT_EQ(call("bring_window_to_front_and_navigate", {{"page", "pdf"}}),
              CommandOutcome(
                  std::unexpected(std::string("Failed to emit navigation event: no window to deliver to"))));
    EXPECT_EQ(windows_.calls().front(), "on_top main");
    EXPECT_TRUE(windows_.wait_for("not_on_top main"));
}

TEST_F(WindowCommandsTest, RevealAnswersFileNotFoundForMissingEntries) {
    // The answer is a fixed code without the path, for an absolute and a relative path alike. A
    // missing argument gives the usual argument error instead.
    EXPECT_EQ(call("reveal_file_in_folder", {{"filePath", "/no/such/place/book.epub"}}),
              CommandOutcome(std::unexpected(std::string("FILE_NOT_FOUND"))));
    EXPECT_EQ(call("reveal_file_in_folder", {{"filePath", "relative/missing.epub"}}),
              CommandOutcome(std::unexpected(std::string("FILE_NOT_FOUND"))));
    auto missing = call("reveal_file_in_folder", json::object());
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().starts_with("invalid args `filePath` for command `reveal_file_in_folder`: "));
}

// The file-system call would stop at a NUL and reveal the shorter path, which exists here.
TEST_F(WindowCommandsTest, RevealAnswersFileNotFoundForAPathHoldingANul) {
    test_support::TemporaryHome home;
    const std::string book = (home.path() / "book.epub").string();
    // The file has to exist: if it did not, a path cut short at the NUL would be missing as well,
    // and the test would pass without proving anything.
    std::ofstream(book) << "a book";
    // The NUL is added as a string of length one, because a literal "\0" would be read as empty
    // text. It stands before more text, at the very end, and behind the folder's own path.
    const std::string paths[] = {
        book + std::string(1, '\0') + "other.epub",
        book + std::string(1, '\0'),
        home.path().string() + std::string(1, '\0') + "/elsewhere",
    };
    for (const auto& path : paths) {
        EXPECT_EQ(call("reveal_file_in_folder", {{"filePath", path}}),
                  CommandOutcome(std::unexpected(std::string("FILE_NOT_FOUND"))))
            << path.size();
    }
}

}  // namespace
}  // namespace quirevane::commands
