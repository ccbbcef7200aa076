/*
 * Hands input to the window and waits for the page to confirm it: hand_over waits until some page
 * listens, emits the input under one event name and then waits for the matching ready event. The
 * tests drive each way the wait can end, which are a ready reply, a time-out, a dropped listener,
 * no page and a refused emit, and tell them apart by console lines and outcome. The bus is a fake
 * that the test scripts before the call or steers while hand_over runs on another thread. After
 * the waits, the tests look for ready listeners left behind.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "fake_event_bus.hpp"
#include "recording_console.hpp"
#include "services/bridge_intake.hpp"

namespace quirevane::services {
namespace {

using namespace std::chrono_literals;
using test_support::FakeEventBus;
using testing::RecordingConsole;

struct HandOverTest : ::testing::Test {
    FakeEventBus bus;
    RecordingConsole console;
    // The window is waited for as long as a test needs; the test that tries the time-out sets a short one.
    HttpServerState state{bus, BridgeOptions{.ready_wait = 10min, .console = console.writer()}};

    // Runs hand_over on its own thread so the test can act during the wait. The future's
    // destructor blocks until that thread ends, so no call outlives the fixture, but a test that
    // leaves early also waits until its hand-over is released.
    std::future<void> start(std::string_view ready, std::string_view received) {
        return std::async(std::launch::async,
                          [this, ready, received] { hand_over(state, ready, received, R"({"title":"T"})"); });
    }
};

TEST_F(HandOverTest, ReadyReplyReleasesTheWait) {
    // The answer is triggered by the emit itself, so hand_over has to be listening for the ready
    // event before it emits, or the answer could be missed.
    bus.answer("tabs_received", "tabs_ui_ready");
    const auto started = std::chrono::steady_clock::now();
    hand_over(state, "tabs_ui_ready", "tabs_received", R"({"tabs":[],"title":"T"})");
    // Far below the 10min of ready_wait, so passing means the reply ended the wait and not the
    // time-out.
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
    // Read by hand_over at the time of the call, so changing it after the state was built is
    // enough.
    state.options.ready_wait = 100ms;
    hand_over(state, "urls_ui_ready", "urls_received", R"({"title":"T","urls":["https://a.example/"]})");

    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"⚠️ Timeout waiting for urls_ui_ready, proceeding anyway"});
    // A ready reply that comes too late finds no stale listener.
    EXPECT_EQ(bus.listener_count("urls_ui_ready"), 0U);
    (void)bus.emit_all("urls_ui_ready", "{}");
    // Still the one time-out line: the late event added nothing.
    EXPECT_EQ(console.lines().size(), 1U);
}

TEST_F(HandOverTest, ListenerDroppedWithoutRunning) {
    auto waiting = start("urls_ui_ready", "urls_received");
    // Once the emit is seen the listener is in place, so the discard on the next line is sure to
    // find it.
    ASSERT_TRUE(bus.wait_for_emitted("urls_received", 1, 60s));
    bus.discard_listeners("urls_ui_ready");
    ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"⚠️ urls_ui_ready sender dropped, proceeding anyway"});
}

// Waiters of one kind share a ready event, which carries nothing to tell their requests apart; the
// other kind has to go on waiting.
TEST_F(HandOverTest, OneReadyEventReleasesEveryWaiterOfItsKindOnly) {
    auto first_tabs = start("tabs_ui_ready", "tabs_received");
    auto second_tabs = start("tabs_ui_ready", "tabs_received");
    auto urls = start("urls_ui_ready", "urls_received");
    // Both emits must be seen before the ready event is sent, or a hand-over that was not
    // listening yet would miss it.
    ASSERT_TRUE(bus.wait_for_emitted("tabs_received", 2, 60s));
    ASSERT_TRUE(bus.wait_for_emitted("urls_received", 1, 60s));

    (void)bus.emit_all("tabs_ui_ready", "{}");
    EXPECT_EQ(first_tabs.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(second_tabs.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(console.count("✅ Received tabs_ui_ready confirmation from frontend"), 2U);
    EXPECT_EQ(console.count("✅ Frontend UI ready, returning HTTP response"), 2U);
    // Expected to run out: 50ms later the urls hand-over is still held.
    EXPECT_EQ(urls.wait_for(50ms), std::future_status::timeout);

    (void)bus.emit_all("urls_ui_ready", "{}");
    EXPECT_EQ(urls.wait_for(60s), std::future_status::ready);
    // Two lines from the tabs and one from the urls.
    EXPECT_EQ(console.count("✅ Frontend UI ready, returning HTTP response"), 3U);
}

TEST_F(HandOverTest, InputIsHeldUntilAPageListensAndRefusedWhenNoneDoes) {
    struct Case {
        std::string name;
        bool page_starts_listening;
        bool emissions_refused;
        HandOverOutcome outcome;
        std::size_t emitted;
        std::string last_line;
    };
    // The refused row expects one emitted event all the same, because the fake records the
    // attempt. Without a page there is no attempt, hence 0.
    const std::vector<Case> cases = {
        {"page listens later", true, false, HandOverOutcome::Delivered, 1,
         "✅ Frontend UI ready, returning HTTP response"},
        {"no page ever listens", false, false, HandOverOutcome::NoWindow, 0,
         "❌ No window listens for tabs_received, the request is refused"},
        {"the emit is refused", true, true, HandOverOutcome::NoWindow, 1,
         "❌ Failed to hand tabs_received to the window: no window to deliver to"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEventBus page_bus;
        RecordingConsole lines;
        // The page wait is long where a page will come, so a slow machine does not fail the row,
        // and 200ms where none will, because that row has to sit it out.
        const HttpServerState held{page_bus, BridgeOptions{.ready_wait = 30s,
                                                           .page_wait = c.page_starts_listening ? 60s : 200ms,
                                                           .console = lines.writer()}};
        page_bus.answer("tabs_received", "tabs_ui_ready");
        page_bus.page_not_listening("tabs_received");
        if (c.emissions_refused) page_bus.refuse_emissions();
        auto outcome = std::async(std::launch::async, [&] {
            return hand_over(held, "tabs_ui_ready", "tabs_received", R"({"tabs":[],"title":"T"})");
        });
        // Shows that hand_over has reached its wait for a page, which gives the check that nothing
        // was sent yet its meaning.
        ASSERT_TRUE(page_bus.wait_for_page_waits(1, 30s));
        EXPECT_TRUE(page_bus.emitted("tabs_received").empty()) << "sent before any page listened";
        if (c.page_starts_listening) page_bus.page_starts_listening("tabs_received");
        ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(outcome.get(), c.outcome);
        EXPECT_EQ(page_bus.emitted("tabs_received").size(), c.emitted);
        ASSERT_FALSE(lines.lines().empty());
        EXPECT_EQ(lines.lines().back(), c.last_line);
        // Holds for all three rows, so the refused ways out have to remove the ready listener as
        // well.
        EXPECT_EQ(page_bus.listener_count("tabs_ui_ready"), 0U);
    }
}

}  // namespace
}  // namespace quirevane::services
