#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "fake_event_bus.hpp"
#include "services/bridge_intake.hpp"

namespace quirevane::services {
namespace {

using namespace std::chrono_literals;
using testing::FakeEventBus;
using testing::RecordingConsole;

struct HandOverTest : ::testing::Test {
    FakeEventBus bus;
    RecordingConsole console;
    // The window is waited for as long as a test needs; the test that tries the time-out sets a short one.
    HttpServerState state{bus, BridgeOptions{.ready_wait = 10min, .console = console.writer()}};

    std::future<void> start(std::string_view ready, std::string_view received) {
        return std::async(std::launch::async,
                          [this, ready, received] { hand_over(state, ready, received, R"({"title":"T"})"); });
    }
};

TEST_F(HandOverTest, ReadyReplyReleasesTheWait) {
    bus.answer("tabs_received", "tabs_ui_ready");
    const auto started = std::chrono::steady_clock::now();
    hand_over(state, "tabs_ui_ready", "tabs_received", R"({"tabs":[],"title":"T"})");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);

    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"✅ Received tabs_ui_ready confirmation from frontend",
                                        "✅ Frontend UI ready, returning HTTP response"}));
    const auto emitted = bus.emitted("tabs_received");
    ASSERT_EQ(emitted.size(), 1U);
    EXPECT_EQ(emitted[0].text, R"({"tabs":[],"title":"T"})");
    EXPECT_EQ(bus.listener_count("tabs_ui_ready"), 0U);
}

TEST_F(HandOverTest, TimeOutAnswersAnywayAndRemovesTheListener) {
    state.options.ready_wait = 100ms;
    hand_over(state, "urls_ui_ready", "urls_received", R"({"title":"T","urls":["https://a.example/"]})");

    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"⚠️ Timeout waiting for urls_ui_ready, proceeding anyway"});
    // A ready reply that comes too late finds no stale listener.
    EXPECT_EQ(bus.listener_count("urls_ui_ready"), 0U);
    (void)bus.emit_all("urls_ui_ready", "{}");
    EXPECT_EQ(console.lines().size(), 1U);
}

TEST_F(HandOverTest, ListenerDroppedWithoutRunning) {
    auto waiting = start("urls_ui_ready", "urls_received");
    ASSERT_TRUE(bus.wait_for_emitted("urls_received", 1, 60s));
    bus.discard_listeners("urls_ui_ready");
    ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"⚠️ urls_ui_ready sender dropped, proceeding anyway"});
}

TEST_F(HandOverTest, OneReadyEventReleasesEveryWaiterOfItsKindOnly) {
    auto first_tabs = start("tabs_ui_ready", "tabs_received");
    auto second_tabs = start("tabs_ui_ready", "tabs_received");
    auto urls = start("urls_ui_ready", "urls_received");
    ASSERT_TRUE(bus.wait_for_emitted("tabs_received", 2, 60s));
    ASSERT_TRUE(bus.wait_for_emitted("urls_received", 1, 60s));

    (void)bus.emit_all("tabs_ui_ready", "{}");
    EXPECT_EQ(first_tabs.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(second_tabs.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(console.count("✅ Received tabs_ui_ready confirmation from frontend"), 2U);
    EXPECT_EQ(console.count("✅ Frontend UI ready, returning HTTP response"), 2U);
    EXPECT_EQ(urls.wait_for(50ms), std::future_status::timeout);

    (void)bus.emit_all("urls_ui_ready", "{}");
    EXPECT_EQ(urls.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(console.count("✅ Frontend UI ready, returning HTTP response"), 3U);
}

}  // namespace
}  // namespace quirevane::services
