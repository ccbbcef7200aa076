/*
 * Exercises EventHub with the test's own thread claimed as the main thread and a deliver callback
 * that records what each window would be sent. The tests emit from the test thread or another one,
 * iterate the default GLib context, and only then look at what was heard, because emitting merely
 * queues the delivery. They cover native and one-shot listeners, subscriptions per window, the
 * exact text of a message, the check of event names and the blocking wait for a page listener.
 */
#include "shell/event_hub.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "shell/main_thread.hpp"

namespace quirevane::shell {
namespace {

using nlohmann::json;

// The test thread plays the GTK main thread: deliveries happen while it iterates the loop.
class EventHubTest : public ::testing::Test {
protected:
    void SetUp() override { claim_main_thread(); }

    // Iterates without blocking until a round dispatches nothing, so a delivery that queues
    // another one is followed to its end as well.
    void drain() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    struct Delivery {
        std::string window;
        std::string text;
        json message;  // the text, parsed
    };
    // Declared before hub_, whose callback writes into it, so it is built first and destroyed
    // last.
    std::vector<Delivery> delivered_;
    EventHub hub_{[this](const std::string& window, const std::string& message) {
        // Parsing here makes a message that is not valid JSON throw during the delivery.
        delivered_.push_back({window, message, json::parse(message)});
    }};
};

TEST_F(EventHubTest, NativeListenersGetPayloadAndSourceOnTheMainThread) {
    std::vector<std::pair<std::string, std::string>> heard;
    std::vector<bool> on_main;
    hub_.listen_with_source("formula-rendered", [&](const std::string& payload, const std::string& source) {
        heard.emplace_back(payload, source);
        on_main.push_back(on_main_thread());
    });
    int plain = 0;
    auto plain_id = hub_.listen("formula-rendered", [&](const std::string&) { ++plain; });
    // This emit comes from a thread that is not the main one and is joined before the next emit,
    // which fixes the order in heard: a, then b.
    std::thread other([&] { ASSERT_TRUE(hub_.emit_all("formula-rendered", R"({"request_id":"a"})")); });
    other.join();
    ASSERT_TRUE(
        hub_.emit_from_window("formula-renderer", std::nullopt, "formula-rendered", R"({"request_id":"b"})"));
    EXPECT_TRUE(heard.empty()) << "delivered before the main loop ran";
    drain();
    ASSERT_EQ(heard.size(), 2u);
    // emit_all names no source window, so the source is the empty string; emit_from_window hands
    // on its first argument.
    EXPECT_EQ(heard[0], std::make_pair(std::string(R"({"request_id":"a"})"), std::string()));
    EXPECT_EQ(heard[1],
              std::make_pair(std::string(R"({"request_id":"b"})"), std::string("formula-renderer")));
    EXPECT_EQ(on_main, std::vector<bool>({true, true}));
    EXPECT_EQ(plain, 2);

    hub_.unlisten(plain_id);
    hub_.unlisten(plain_id);  // twice does nothing
    // Only plain_id was removed: the listener with a source hears this third event while plain
    // stays at 2.
    ASSERT_TRUE(hub_.emit_all("formula-rendered", "null"));
    drain();
    EXPECT_EQ(plain, 2);
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(EventHubTest, OnceListenersHearOneEvent) {
    int count = 0;
    hub_.once("tabs_ui_ready", [&](const std::string&) { ++count; });
    ASSERT_TRUE(hub_.emit_all("tabs_ui_ready", "{}"));
    // Both events are pending before the loop runs, so the listener has to be gone by the time the
    // second is delivered.
    ASSERT_TRUE(hub_.emit_all("tabs_ui_ready", "{}"));
    drain();
    EXPECT_EQ(count, 1);
}

TEST_F(EventHubTest, WindowsReceiveOnlyWhatTheyListenTo) {
    // Listener numbers count per window: 1 is used in both windows here.
    ASSERT_TRUE(hub_.add_page_listener("main", "navigate_to_page", 1));
    ASSERT_TRUE(hub_.add_page_listener("main", "navigate_to_page", 2));
    ASSERT_TRUE(hub_.add_page_listener("formula-renderer", "render-formula", 1));

    ASSERT_TRUE(hub_.emit_all("navigate_to_page", R"("settings")"));
    ASSERT_TRUE(hub_.emit_to("main", "render-formula", R"({"latex":"x"})"));
    ASSERT_TRUE(hub_.emit_to("formula-renderer", "render-formula", R"({"latex":"</script>\"'"})"));
    ASSERT_TRUE(hub_.emit_all("nobody-listens", "1"));
    drain();
    // Of the four emits, the second targets a window that does not listen to that event and the
    // fourth has no listener at all, which leaves two.
    ASSERT_EQ(delivered_.size(), 2u);  // one message per window, whatever the number of its listeners
    EXPECT_EQ(delivered_[0].window, "main");
    EXPECT_EQ(delivered_[0].message,
              json({{"event", "navigate_to_page"}, {"payload", "settings"}, {"windowLabel", nullptr}}));
    EXPECT_EQ(delivered_[1].window, "formula-renderer");
    EXPECT_EQ(delivered_[1].message["payload"], json({{"latex", "</script>\"'"}}));

    // Removing one of two listeners keeps the window subscribed; a reload forgets everything.
    hub_.remove_page_listener("main", "navigate_to_page", 1);
    EXPECT_TRUE(hub_.window_listens("main", "navigate_to_page"));
    hub_.remove_page_listener("main", "navigate_to_page", 2);
    EXPECT_FALSE(hub_.window_listens("main", "navigate_to_page"));
    hub_.forget_window("formula-renderer");
    EXPECT_FALSE(hub_.window_listens("formula-renderer", "render-formula"));
}

// The payload text reaches the windows and the native listeners as it was emitted: its key order
// is the emitter's.
TEST_F(EventHubTest, PayloadTextReachesWindowsAndNativeListenersUnchanged) {
    // The keys are deliberately out of alphabetical order: nlohmann::json sorts object keys by
    // default, so parsing and dumping the payload again would change this text.
    const std::string payload = R"({"title":"A","url":"u","content":"","images":[{"binary_data":[137,80]}]})";
    std::vector<std::string> heard;
    hub_.listen("tabs_received", [&](const std::string& p) { heard.push_back(p); });
    ASSERT_TRUE(hub_.add_page_listener("main", "tabs_received", 1));
    ASSERT_TRUE(hub_.emit_all("tabs_received", payload));
    drain();
    ASSERT_EQ(delivered_.size(), 1u);
    EXPECT_EQ(delivered_[0].text,
              R"({"event":"tabs_received","payload":)" + payload + R"(,"windowLabel":null})");
    EXPECT_EQ(heard, std::vector<std::string>{payload});
}

TEST_F(EventHubTest, PageEventsCarryTheirSourceWindow) {
    ASSERT_TRUE(hub_.add_page_listener("main", "formula-progress", 7));
    // The second argument is the target; windowLabel in the message names the sender, not the
    // receiver.
    ASSERT_TRUE(hub_.emit_from_window("formula-renderer", std::string("main"), "formula-progress", "3"));
    drain();
    ASSERT_EQ(delivered_.size(), 1u);
    EXPECT_EQ(delivered_[0].message["windowLabel"], "formula-renderer");
}

TEST_F(EventHubTest, RefusesMalformedEventNames) {
    for (const char* name : {"", "has space", "semi;colon", "quote\"", "new\nline"}) {
        EXPECT_FALSE(hub_.emit_all(name, "null").has_value()) << name;
        EXPECT_FALSE(hub_.add_page_listener("main", name, 1).has_value()) << name;
    }
    for (const char* name : {"tabs_received", "formula-rendered", "quirevane://close-requested", "a/b:c"})
        EXPECT_TRUE(hub_.emit_all(name, "null").has_value()) << name;
    // Lets the queued deliveries of the accepted names run while the hub still exists.
    drain();
}

TEST_F(EventHubTest, AWaitForAPageListenerEndsWhenAnyWindowListensToThatEvent) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(hub_.add_page_listener("main", "navigate_to_page", 1));
    // A listener for a different event does not end the wait, so this runs into its 50 ms limit.
    EXPECT_FALSE(hub_.wait_for_page_listener("tabs_received", 50ms));
    // The first registration is for another event and must not wake the wait with success; the
    // second does. The 60 s are a ceiling, not the expected time.
    std::thread page([&] {
        ASSERT_TRUE(hub_.add_page_listener("formula-renderer", "render-formula", 1));
        ASSERT_TRUE(hub_.add_page_listener("main", "tabs_received", 2));
    });
    EXPECT_TRUE(hub_.wait_for_page_listener("tabs_received", 60s));
    page.join();
    hub_.forget_window("main");
    EXPECT_FALSE(hub_.wait_for_page_listener("tabs_received", 50ms));
    // A zero timeout still succeeds when the listener is already registered.
    EXPECT_TRUE(hub_.wait_for_page_listener("render-formula", 0ms));
}

}  // namespace
}  // namespace quirevane::shell
