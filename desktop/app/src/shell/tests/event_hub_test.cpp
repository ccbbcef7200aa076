#include "shell/event_hub.hpp"

#include <glib.h>
#include <gtest/gtest.h>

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

    void drain() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    struct Delivery {
        std::string window;
        json message;
    };
    std::vector<Delivery> delivered_;
    EventHub hub_{[this](const std::string& window, const std::string& message) {
        delivered_.push_back({window, json::parse(message)});
    }};
};

TEST_F(EventHubTest, NativeListenersGetPayloadAndSourceOnTheMainThread) {
    std::vector<std::pair<json, std::string>> heard;
    std::vector<bool> on_main;
    hub_.listen_with_source("formula-rendered", [&](const json& payload, const std::string& source) {
        heard.emplace_back(payload, source);
        on_main.push_back(on_main_thread());
    });
    int plain = 0;
    auto plain_id = hub_.listen("formula-rendered", [&](const json&) { ++plain; });
    std::thread other([&] { ASSERT_TRUE(hub_.emit_all("formula-rendered", json{{"request_id", "a"}})); });
    other.join();
    ASSERT_TRUE(hub_.emit_from_window("formula-renderer", std::nullopt, "formula-rendered",
                                      json{{"request_id", "b"}}));
    EXPECT_TRUE(heard.empty()) << "delivered before the main loop ran";
    drain();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], std::make_pair(json{{"request_id", "a"}}, std::string()));
    EXPECT_EQ(heard[1], std::make_pair(json{{"request_id", "b"}}, std::string("formula-renderer")));
    EXPECT_EQ(on_main, std::vector<bool>({true, true}));
    EXPECT_EQ(plain, 2);

    hub_.unlisten(plain_id);
    hub_.unlisten(plain_id);  // twice does nothing
    ASSERT_TRUE(hub_.emit_all("formula-rendered", nullptr));
    drain();
    EXPECT_EQ(plain, 2);
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(EventHubTest, OnceListenersHearOneEvent) {
    int count = 0;
    hub_.once("tabs_ui_ready", [&](const json&) { ++count; });
    ASSERT_TRUE(hub_.emit_all("tabs_ui_ready", nullptr));
    ASSERT_TRUE(hub_.emit_all("tabs_ui_ready", nullptr));
    drain();
    EXPECT_EQ(count, 1);
}

TEST_F(EventHubTest, WindowsReceiveOnlyWhatTheyListenTo) {
    ASSERT_TRUE(hub_.add_page_listener("main", "navigate_to_page", 1));
    ASSERT_TRUE(hub_.add_page_listener("main", "navigate_to_page", 2));
    ASSERT_TRUE(hub_.add_page_listener("formula-renderer", "render-formula", 1));

    ASSERT_TRUE(hub_.emit_all("navigate_to_page", "settings"));
    ASSERT_TRUE(hub_.emit_to("main", "render-formula", json{{"latex", "x"}}));
    ASSERT_TRUE(hub_.emit_to("formula-renderer", "render-formula", json{{"latex", "</script>\"'"}}));
    ASSERT_TRUE(hub_.emit_all("nobody-listens", 1));
    drain();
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

// A payload handed over by move reaches the windows and the native listeners alike.
TEST_F(EventHubTest, AMovedPayloadReachesWindowsAndNativeListeners) {
    const json payload{{"tabs", json::array({{{"bytes", {137, 80, 78, 71}}}})}, {"title", "T"}};
    std::vector<json> heard;
    hub_.listen("tabs_received", [&](const json& p) { heard.push_back(p); });
    ASSERT_TRUE(hub_.add_page_listener("main", "tabs_received", 1));
    json moved = payload;
    ASSERT_TRUE(hub_.emit_all("tabs_received", std::move(moved)));
    drain();
    ASSERT_EQ(delivered_.size(), 1u);
    EXPECT_EQ(delivered_[0].message["payload"], payload);
    EXPECT_EQ(heard, std::vector<json>{payload});
}

TEST_F(EventHubTest, PageEventsCarryTheirSourceWindow) {
    ASSERT_TRUE(hub_.add_page_listener("main", "formula-progress", 7));
    ASSERT_TRUE(hub_.emit_from_window("formula-renderer", std::string("main"), "formula-progress", 3));
    drain();
    ASSERT_EQ(delivered_.size(), 1u);
    EXPECT_EQ(delivered_[0].message["windowLabel"], "formula-renderer");
}

TEST_F(EventHubTest, RefusesMalformedEventNames) {
    for (const char* name : {"", "has space", "semi;colon", "quote\"", "new\nline"}) {
        EXPECT_FALSE(hub_.emit_all(name, nullptr).has_value()) << name;
        EXPECT_FALSE(hub_.add_page_listener("main", name, 1).has_value()) << name;
    }
    for (const char* name : {"tabs_received", "formula-rendered", "quirevane://close-requested", "a/b:c"})
        EXPECT_TRUE(hub_.emit_all(name, nullptr).has_value()) << name;
    drain();
}

}  // namespace
}  // namespace quirevane::shell
