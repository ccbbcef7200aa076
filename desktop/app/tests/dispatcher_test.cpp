/*
 * Sends commands by name through dispatch_command and checks the text, the timing and the thread
 * of their replies. The fixture registers three small handlers that read arguments and answer with
 * JSON text or an error, and single tests add handlers of their own. A ReplyCatcher supplies the
 * callback and passes the outcome through a promise to the waiting test. Handlers held on a latch
 * make the timing checks independent of machine speed, provided the latch is released before the
 * test waits for their replies.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "commands/app_commands.hpp"
#include "invocation_text.hpp"

namespace quirevane {
namespace {
using namespace std::chrono_literals;
using nlohmann::json;

// Collects the one reply of an invocation.
struct ReplyCatcher {
    std::promise<CommandOutcome> promise;
    // Members are initialised in declaration order, so the promise must stay above the future that
    // is taken from it.
    std::future<CommandOutcome> future = promise.get_future();
    std::thread::id replying_thread;

    // The callback keeps a pointer to this catcher, which must therefore stay in place and outlive
    // the reply. It can be called once: a second set_value throws. The thread id is stored before
    // set_value, so whoever has seen the future ready can read it without a race.
    Reply reply() {
        return [this](CommandOutcome outcome) {
            replying_thread = std::this_thread::get_id();
            promise.set_value(std::move(outcome));
        };
    }
    // The limit turns a reply that never comes into a failed comparison instead of a test that
    // hangs. Taking the value empties the future, so call this once per catcher.
    CommandOutcome get() {
        if (future.wait_for(60s) != std::future_status::ready) return std::unexpected("no reply");
        return future.get();
    }
};

class Dispatch : public ::testing::Test {
protected:
    // The dispatcher holds a pointer to the runtime, so the runtime is declared first; it is then
    // built before the dispatcher and destroyed after it.
    infrastructure::Runtime runtime{2};
    Dispatcher dispatcher{{}, {}, &runtime};

    void SetUp() override {
        register_command(dispatcher.commands, "bring_window_to_front_and_navigate", CommandMode::Async,
                         [](const CommandCall& call) -> CommandOutcome {
                             auto page = read_argument<std::string>(call, "page");
                             if (!page) return std::unexpected(page.error());
                             return json_result(*page);
                         });
        register_command(dispatcher.commands, "update_ebook_favorite", CommandMode::Async,
                         [](const CommandCall& call) -> CommandOutcome {
                             // The id is read first and its error returned at once, so a call with
                             // both arguments wrong, such as ebookId 1 and isFavorite "true",
                             // reports only ebookId.
                             auto id = read_argument<std::string>(call, "ebookId");
                             if (!id) return std::unexpected(id.error());
                             auto favorite = read_argument<bool>(call, "isFavorite");
                             if (!favorite) return std::unexpected(favorite.error());
                             return json_result(*id + (*favorite ? " yes" : " no"));
                         });
        register_command(dispatcher.commands, "get_ebooks_library", CommandMode::Async,
                         [](const CommandCall& call) -> CommandOutcome {
                             // The result has two layers: the outer one holds a type error, the
                             // inner one is empty when the key is absent or null. Hence {} and
                             // {"limit":null} both answer "null", while "5" as a string is an
                             // error.
                             auto limit = read_optional_argument<std::int64_t>(call, "limit");
                             if (!limit) return std::unexpected(limit.error());
                             return json_result(*limit ? json(**limit) : json(nullptr));
                         });
    }

    // A binary JSON value only marks the case of a bytes payload; its bytes are not passed on. The
    // catcher is local, which works because get() waits for the reply before it goes out of scope.
    CommandOutcome invoke(std::string_view name, const json& arguments) {
        ReplyCatcher catcher;
        dispatch_command(dispatcher, name,
                         arguments.is_binary() ? records::InvocationArguments::bytes_payload()
                                               : testing::invocation_arguments(arguments),
                         "main", catcher.reply());
        return catcher.get();
    }
};

TEST_F(Dispatch, RepliesAndTheirTexts) {
    const auto navigate = "bring_window_to_front_and_navigate";
    struct Case {
        std::string name;
        json arguments;
        CommandOutcome reply;
    };
    // Names must match exactly: a capital letter or a trailing space gives "not found", with the
    // name quoted as it came. Extra keys such as foo are ignored, and null arguments fail like an
    // empty object, as a missing key.
    const Case cases[] = {
        {navigate, {{"page", "settings"}}, "\"settings\""},
        {navigate, {{"page", "library"}, {"foo", 1}}, "\"library\""},
        {"Bring_window_to_front_and_navigate",
         {{"page", "x"}},
         std::unexpected("Command Bring_window_to_front_and_navigate not found")},
        {"bring_window_to_front_and_navigate ",
         {{"page", "x"}},
         std::unexpected("Command bring_window_to_front_and_navigate  not found")},
        {"convert_tabs_to_epub", json::object(), std::unexpected("Command convert_tabs_to_epub not found")},
        {navigate, json::object(),
         std::unexpected("invalid args `page` for command `bring_window_to_front_and_navigate`: command "
                         "bring_window_to_front_and_navigate missing required key page")},
        {navigate, nullptr,
         std::unexpected("invalid args `page` for command `bring_window_to_front_and_navigate`: command "
                         "bring_window_to_front_and_navigate missing required key page")},
        {navigate,
         {{"page", 3}},
         std::unexpected(
             "invalid args `page` for command `bring_window_to_front_and_navigate`: invalid type: "
             "integer `3`, expected a string")},
        {navigate, json::binary({1, 2, 3}),
         std::unexpected("invalid args `page` for command `bring_window_to_front_and_navigate`: command "
                         "bring_window_to_front_and_navigate expected a value for key page but the IPC call "
                         "used a bytes payload")},
        {"update_ebook_favorite",
         {{"ebookId", "b1"}, {"isFavorite", "true"}},
         std::unexpected(
             "invalid args `isFavorite` for command `update_ebook_favorite`: invalid type: string "
             "\"true\", expected a boolean")},
        {"update_ebook_favorite",
         {{"ebookId", 1}, {"isFavorite", "true"}},
         std::unexpected("invalid args `ebookId` for command `update_ebook_favorite`: invalid type: integer "
                         "`1`, expected a string")},
        {"update_ebook_favorite", {{"ebookId", "b1"}, {"isFavorite", true}}, "\"b1 yes\""},
        {"get_ebooks_library", json::object(), "null"},
        {"get_ebooks_library", {{"limit", nullptr}}, "null"},
        {"get_ebooks_library", {{"limit", 5}}, "5"},
        {"get_ebooks_library",
         {{"limit", "5"}},
         std::unexpected("invalid args `limit` for command `get_ebooks_library`: invalid type: string \"5\", "
                         "expected i64")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(invoke(c.name, c.arguments), c.reply) << c.name << " " << c.arguments;
}

TEST_F(Dispatch, UnknownNameIsNotRecognised) {
    ReplyCatcher catcher;
    // The false result says that the name is unknown, but the error reply is sent all the same, so
    // a caller must not answer a second time.
    EXPECT_FALSE(
        dispatch_command(dispatcher, "nothing", records::InvocationArguments(), "main", catcher.reply()));
    EXPECT_EQ(catcher.get(), std::unexpected(std::string("Command nothing not found")));
}

TEST_F(Dispatch, SynchronousCommandsReplyBeforeReturningOnTheCallingThread) {
    register_command(dispatcher.commands, "quick", CommandMode::Sync,
                     [](const CommandCall& call) { return json_result(call.calling_window_label); });
    ReplyCatcher catcher;
    EXPECT_TRUE(
        dispatch_command(dispatcher, "quick", records::InvocationArguments(), "main", catcher.reply()));
    // A wait of zero only passes if the reply was already given when dispatch_command returned.
    ASSERT_EQ(catcher.future.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(catcher.replying_thread, std::this_thread::get_id());
    EXPECT_EQ(catcher.get(), "\"main\"");
}

TEST_F(Dispatch, AsynchronousCommandsReturnAtOnceAndReplyFromTheRunTime) {
    std::latch release(1);
    register_command(dispatcher.commands, "slow", CommandMode::Async, [&](const CommandCall&) {
        release.wait();
        return json_result(nullptr);
    });
    ReplyCatcher catcher;
    EXPECT_TRUE(
        dispatch_command(dispatcher, "slow", records::InvocationArguments(), "main", catcher.reply()));
    // The handler cannot finish before count_down, so the timeout is certain and not a matter of
    // speed. EXPECT goes on after a failure; an early return here would destroy the latch while
    // the handler still uses it.
    EXPECT_EQ(catcher.future.wait_for(0s), std::future_status::timeout);
    release.count_down();
    EXPECT_EQ(catcher.get(), "null");
    EXPECT_NE(catcher.replying_thread, std::this_thread::get_id());
}

TEST_F(Dispatch, VersionAnswersAtOnceWhileLongConversionsRun) {
    commands::register_app_commands(dispatcher.commands);
    std::latch release(1);
    register_command(dispatcher.commands, "convert_tabs_to_epub", CommandMode::Async,
                     [&](const CommandCall&) {
                         release.wait();  // stands for engine work that blocks its thread
                         return json_result("done");
                     });
    // hardware_concurrency may return 0, and max then still gives 4 blocked conversions; with 8
    // reported threads there are 32, well above what the hardware runs at once.
    const unsigned conversions = 4 * std::max(1U, std::thread::hardware_concurrency());
    // The full size is set at the start because each callback points to its own element; growing
    // the vector later would move them.
    std::vector<ReplyCatcher> running(conversions);
    for (auto& conversion : running) {
        dispatch_command(dispatcher, "convert_tabs_to_epub", records::InvocationArguments(), "main",
                         conversion.reply());
    }
    // The latch is still closed, so all conversions are unfinished. If these two commands had to
    // wait for one of them, invoke would give up with "no reply".
    EXPECT_EQ(invoke("get_app_version", json::object()), "\"1.0.3\"");
    EXPECT_EQ(invoke("health_check", json::object()), "\"Desktop app is running normally\"");
    // One count opens the latch for the handlers already waiting and for those that start later.
    release.count_down();
    for (auto& conversion : running) EXPECT_EQ(conversion.get(), "\"done\"");
}

TEST_F(Dispatch, HandlerExceptionBecomesTheErrorReply) {
    // The exception leaves the handler on its way to the dispatcher, and its what() text must
    // arrive as the error, with no prefix added.
    register_command(
        dispatcher.commands, "throws", CommandMode::Async,
        [](const CommandCall&) -> CommandOutcome { throw std::runtime_error("library failure"); });
    EXPECT_EQ(invoke("throws", json::object()), std::unexpected(std::string("library failure")));
    EXPECT_EQ(invoke("get_ebooks_library", json::object()), "null")
        << "the dispatcher is ready for the next one";
}

TEST(DispatchResult, PlainValuesAsCompactJson) {
    EXPECT_EQ(json_result(json::array({1, 2, 3})), "[1,2,3]");
    // The two bytes C3 A9 are one UTF-8 character and pass through unchanged, as does the slash;
    // only the quotation marks are escaped.
    EXPECT_EQ(json_result("caf\xC3\xA9 / \"q\""), "\"caf\xC3\xA9 / \\\"q\\\"\"");
}

}  // namespace
}  // namespace quirevane
