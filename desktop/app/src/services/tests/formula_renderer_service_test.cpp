// The formula renderer service against an in-process fake renderer page, with short waits.
#include "services/formula_renderer_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_renderer.hpp"

namespace quirevane::services {
namespace {

using namespace std::chrono_literals;
using testing::FakeRenderer;
using testing::FakeReply;
using Kind = FakeReply::Kind;

// Short enough for time-outs to be tried, long enough that a busy machine's page answers within
// them: the fake page answers in milliseconds.
constexpr FormulaRendererTimings short_waits{30s, 10s, 3s};
// For a page that signals ready only at its second opening: the first opening's wait runs out.
constexpr FormulaRendererTimings unready_waits{10s, 10s, 3s};
// For a page that never signals ready, whose wait may be short: nothing comes within any.
constexpr FormulaRendererTimings never_ready_waits{1s, 10s, 3s};

// Each test gets its own fake page, run time and application, so that scripted replies, recorded
// events and a pending window close in one test do not reach the next.
class FormulaRendererServiceTest : public ::testing::Test {
protected:
    // The run time goes first, so no task outlives the fake.
    FakeRenderer renderer;
    // Members are destroyed in reverse order of declaration, so the run time has to stand below
    // the fake and above the application that points to it.
    infrastructure::Runtime runtime{2};
    // Holds addresses only, with the one fake filling two roles, so it belongs below everything it
    // points to.
    RendererApplication application{&renderer, &renderer, &runtime, short_waits};

    // Registers a new reply listener for each call and works through the formulas one at a time.
    // The service is gone when this returns, so a window close that comes due later has to run
    // without it, and two calls in one test share only the application.
    std::vector<FormulaRenderOutcome> render(const std::vector<FormulaToRender>& formulas) {
        const auto service = register_formula_result_listener(application);
        return render_formula_batch(service, formulas, 1);
    }

    // The width follows from the formula's text and the height from the block flag (60 for a
    // block, 30 inline), so comparing with this value shows that both reached the page and that
    // the outcome sits at its own formula's index.
    static RenderedFormula image_of(const std::string& latex, bool is_block) {
        return {"iVBORw0KGgo=", FakeRenderer::image_width(latex), is_block ? 60u : 30u};
    }
};

// Follows one batch from the opening of the window to its delayed close, and pins the exact event
// texts and window settings.
TEST_F(FormulaRendererServiceTest, BatchRendersInOrderWithProgressThenClosesTheWindowLater) {
    const auto outcomes = render({{"x^2", false}, {"\\frac{a}{b}", true}, {"\\sum_i i", false}});

    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0], image_of("x^2", false));
    EXPECT_EQ(outcomes[1], image_of("\\frac{a}{b}", true));
    EXPECT_EQ(outcomes[2], image_of("\\sum_i i", false));
    // Three formulas give five events: a start at 0, one update per finished formula and a closing
    // done that repeats the last count. The texts are compared whole, so key order matters too.
    EXPECT_EQ(
        renderer.payloads("formula-progress"),
        (std::vector<std::string>{
            R"({"current":0,"state":"start","total":3})", R"({"current":1,"state":"update","total":3})",
            R"({"current":2,"state":"update","total":3})", R"({"current":3,"state":"update","total":3})",
            R"({"current":3,"state":"done","total":3})"}));
    const auto requests = renderer.payloads("render-formula");
    ASSERT_EQ(requests.size(), 3u);
    // The request id is not known beforehand, so it is read from the second request, the one with
    // a backslash, and put back into the expected text. That leaves the key order and the JSON
    // escaping to be compared exactly: one backslash in the formula is two in the payload.
    const auto first = nlohmann::json::parse(requests[1]);
    EXPECT_EQ(requests[1], R"({"request_id":")" + first["request_id"].get<std::string>() +
                               R"(","latex":"\\frac{a}{b}","is_block":true})");
    EXPECT_EQ(first["request_id"].get<std::string>().size(), 36u);

    const auto window = renderer.opened();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->label, "formula-renderer");
    EXPECT_EQ(window->page, "formula-renderer.html");
    EXPECT_EQ(window->title, "Formula Renderer");
    EXPECT_EQ(std::make_pair(window->width, window->height), std::make_pair(420, 260));
    EXPECT_TRUE(window->centered && window->visible && window->always_on_top && window->skip_taskbar);
    EXPECT_FALSE(window->resizable || window->minimizable || window->maximizable || window->closable);
    EXPECT_FALSE(window->focus || window->focus_on_show) << "shown without taking the focus";
    // No main window known: the top right corner of the 1920x1080 monitor, the window 440x300.
    const auto calls = renderer.calls();
    // At least two, not exactly two, because the delayed close may add a further entry to the
    // calls.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "open formula-renderer");
    EXPECT_EQ(calls[1], "move formula-renderer 1464,16");

    // The delay counts from the last progress event, the done, and not from the return of the
    // batch.
    const auto done_at = renderer.emitted("formula-progress").back().at;
    const auto closed_at = renderer.wait_for_close(60s);
    ASSERT_TRUE(closed_at);
    EXPECT_GE(*closed_at - done_at, short_waits.close_delay);
    EXPECT_FALSE(renderer.has_window("formula-renderer"));
}

// Each row scripts one way for a formula to fail. The good formula after them shows that neither
// an error reply nor a time-out stops the batch.
TEST_F(FormulaRendererServiceTest, EachFormulaFailsAloneAndTheBatchGoesOn) {
    // The last three rows end in the time-out text because such a reply, or none, does not end the
    // wait: text that is no JSON and a reply from another window are both passed over. The 60s is
    // fixed wording; the wait in force here is short_waits.reply_wait, 10s.
    const struct {
        std::string latex;
        FakeReply reply;
        std::string failure;
    } cases[] = {
        {"failure", {Kind::Failure, "KaTeX exploded", "formula-renderer"}, "KaTeX exploded"},
        {"failure without error", {Kind::FailureWithoutError, ""}, "Unknown error"},
        {"image without size",
         {Kind::ImageWithoutSize, ""},
         "Rendered formula reply lacks its image or size"},
        {"not JSON", {Kind::NotJson, ""}, "Formula rendering timeout (60s exceeded)"},
        {"never answered", {Kind::Silent, ""}, "Formula rendering timeout (60s exceeded)"},
        {"answered by the main window",
         {Kind::Image, "", "main"},
         "Formula rendering timeout (60s exceeded)"},
    };
    std::vector<FormulaToRender> formulas;
    for (const auto& row : cases) {
        renderer.replies[row.latex] = row.reply;
        formulas.push_back({row.latex, false});
    }
    // Has no scripted reply and so gets the fake's ordinary image. It stands last, behind three
    // formulas that timed out.
    formulas.push_back({"y", true});

    const auto outcomes = render(formulas);

    ASSERT_EQ(outcomes.size(), formulas.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_FALSE(outcomes[i]) << cases[i].latex;
        EXPECT_EQ(outcomes[i].error(), cases[i].failure) << cases[i].latex;
    }
    EXPECT_EQ(outcomes.back(), image_of("y", true));
    const auto progress = renderer.payloads("formula-progress");
    // Seven formulas make nine events: index 0 is the start, 1 to 7 are the updates and 8 is the
    // done. A failed formula counts as finished, so the updates still reach 7.
    EXPECT_EQ(progress.size(), formulas.size() + 2);
    EXPECT_EQ(progress[formulas.size()], R"({"current":7,"state":"update","total":7})");
    EXPECT_EQ(progress.back(), R"({"current":7,"state":"done","total":7})");
}

TEST_F(FormulaRendererServiceTest, ReplyAfterTheTimeOutDoesNotDisturbTheNextFormula) {
    // "slow" is answered once the service has given up on it and sent "next", while "next" waits.
    renderer.replies["slow"] = {Kind::Image, "", "formula-renderer", {}, 1, "next"};
    // The 150ms keep this formula waiting while the late answer to the earlier one arrives.
    // Without them it could be finished before there was anything to disturb it.
    renderer.replies["next"] = {Kind::Image, "", "formula-renderer", 150ms};

    const auto outcomes = render({{"slow", false}, {"next", false}});

    ASSERT_FALSE(outcomes[0]);
    EXPECT_EQ(outcomes[0].error(), "Formula rendering timeout (60s exceeded)");
    EXPECT_EQ(outcomes[1], image_of("next", false));
}

TEST_F(FormulaRendererServiceTest, AfterATimeOutThePageIsReloadedBeforeTheNextFormula) {
    // The first page stays busy with "slow" and would never answer "next"; a fresh page does.
    renderer.replies["slow"] = {Kind::Silent};
    // The 2 asks for the second opening of the page, so an image for this formula is proof that
    // the page was opened again.
    renderer.replies["next"] = {Kind::Image, "", "formula-renderer", {}, 2};

    const auto outcomes = render({{"slow", false}, {"next", false}});

    EXPECT_EQ(outcomes.at(0).error(), "Formula rendering timeout (60s exceeded)");
    EXPECT_EQ(outcomes.at(1), image_of("next", false));
    const auto calls = renderer.calls();
    ASSERT_GE(calls.size(), 5u);
    // Only the first five calls are compared, since the close after the batch may already follow
    // them. The order shows the old window closed before the new one opens, and the new one placed
    // at the same spot.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5),
              (std::vector<std::string>{"open formula-renderer", "move formula-renderer 1464,16",
                                        "close formula-renderer", "open formula-renderer",
                                        "move formula-renderer 1464,16"}));
}

TEST_F(FormulaRendererServiceTest, ARequestTheReloadCutOffIsSentAgain) {
    // Two at a time: "other" goes to the first page once "filler" is answered, while that page is
    // stuck on "slow", and is still waiting when "slow" times out; the reload drops it and the fresh
    // page answers it. "filler" is answered half a reply wait after "slow" was sent, so that "other"
    // comes that long before the reload and that long before its own wait would run out.
    const RendererApplication app{&renderer, &renderer, &runtime, short_waits};
    // With a reply wait of 10s the course is: at 0s "slow" and "filler" go out, at 5s "filler" is
    // answered and "other" goes out, at 10s "slow" times out and the page is reloaded. The first
    // wait of "other" would have run until 15s.
    renderer.replies["slow"] = {Kind::Silent};
    renderer.replies["filler"] = {Kind::Image, "", "formula-renderer", short_waits.reply_wait / 2};
    renderer.replies["other"] = {Kind::Image, "", "formula-renderer", {}, 2};

    const auto outcomes = render_formula_batch(register_formula_result_listener(app),
                                               {{"slow", false}, {"filler", false}, {"other", true}}, 2);

    // Outcomes stand in the order of the input, although "filler" is finished before "slow".
    EXPECT_EQ(outcomes.at(0).error(), "Formula rendering timeout (60s exceeded)");
    EXPECT_EQ(outcomes.at(1), image_of("filler", false));
    EXPECT_EQ(outcomes.at(2), image_of("other", true));
    const auto sent = renderer.payloads("render-formula");
    // Once to the page that was closed and once to the fresh one. A count of 1 would mean that the
    // request was not repeated after the reload.
    EXPECT_EQ(std::count_if(
                  sent.begin(), sent.end(),
                  [](const std::string& payload) { return payload.find("\"other\"") != std::string::npos; }),
              2);
}

// The first opening uses up its 10s ready wait, and the second one signals. The batch then runs as
// if nothing had happened.
TEST_F(FormulaRendererServiceTest, APageThatIsNotReadyGetsOneMoreOpening) {
    renderer.ready_from_opening = 2;
    const RendererApplication app{&renderer, &renderer, &runtime, unready_waits};

    const auto outcomes = render_formula_batch(register_formula_result_listener(app), {{"a", false}}, 1);

    EXPECT_EQ(outcomes.at(0), image_of("a", false));
    const auto calls = renderer.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open formula-renderer"), 2);
    // The first progress event is the start, so the opening that gave no signal was not reported
    // to the user as a failure.
    EXPECT_EQ(renderer.payloads("formula-progress").front(), R"({"current":0,"state":"start","total":1})");
}

// Checks the placing on its own, without a window. A gap of 16 pixels is kept from the monitor's
// edges and from the main window.
TEST(RendererWindowPosition, BesideTheMainWindowOrInTheCornerThatHidesTheLeast) {
    const PixelSize monitor{1920, 1080};
    const PixelSize window{440, 300};
    // The top right corner is x = 1920 - 440 - 16 = 1464, y = 16. Beside a main window the
    // position is its edge plus the gap, 0 + 1200 + 16 = 1216, or its edge less gap and width, 720
    // - 16 - 440 = 264. With the main window centred no side has room, and each corner would cover
    // 96x176 pixels of it, so the top right wins the tie. Under a main window 900 high a top
    // corner covers 440x300 and a bottom one 440x136, hence y = 1080 - 300 - 16 = 764.
    const struct {
        const char* name;
        std::optional<PixelRect> main;
        PixelPoint at;
    } cases[] = {
        {"no main window known", std::nullopt, {1464, 16}},
        {"main window at the left: to its right", PixelRect{0, 40, 1200, 800}, {1216, 40}},
        {"main window at the right: to its left", PixelRect{720, 0, 1200, 800}, {264, 0}},
        {"main window at the top, full width: below it", PixelRect{0, 0, 1920, 700}, {0, 716}},
        {"main window centred: a corner, the top right first", PixelRect{360, 140, 1200, 800}, {1464, 16}},
        {"main window maximised: a corner, the top right first", PixelRect{0, 0, 1920, 1080}, {1464, 16}},
        {"main window over the top of the monitor: a bottom corner", PixelRect{0, 0, 1920, 900}, {1464, 764}},
    };
    for (const auto& row : cases) {
        const PixelPoint at = renderer_window_position(monitor, window, row.main);
        EXPECT_EQ(at, row.at) << row.name << ": " << at.x << "," << at.y;
    }
    // Here 300 - 440 - 16 is below zero; the position stops at 0,0 instead of leaving the monitor.
    EXPECT_EQ(renderer_window_position({300, 200}, window, std::nullopt), (PixelPoint{0, 0}))
        << "a window larger than the monitor goes to its corner";
}

// A ready signal counts only when it comes from the renderer's own window, so one from the main
// window leaves the page as unready as silence does.
TEST_F(FormulaRendererServiceTest, PageNeverReadyFailsEveryFormulaAndClosesTheWindow) {
    const struct {
        const char* name;
        bool signals;
        std::string source;
    } cases[] = {
        {"no ready signal", false, "formula-renderer"},
        {"ready signal from the main window", true, "main"},
    };
    for (const auto& [name, signals, source] : cases) {
        SCOPED_TRACE(name);
        FakeRenderer page;
        page.page_signals_ready = signals;
        page.ready_source = source;
        // Declared after the page for the same reason as in the fixture: it is destroyed first, at
        // the end of each row.
        infrastructure::Runtime tasks{1};
        const RendererApplication app{&page, &page, &tasks, never_ready_waits};

        const auto outcomes =
            render_formula_batch(register_formula_result_listener(app), {{"a", false}, {"b", true}}, 1);

        // Both formulas get the same error, since the page failed before either of them was sent.
        for (const auto& outcome : outcomes)
            EXPECT_EQ(outcome.error(), "Formula renderer initialization timeout");
        const auto calls = page.calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "open formula-renderer"), 2) << "opened once more";
        // A single failed event takes the place of start, updates and done, so a listener has to
        // treat it as the end of the batch.
        EXPECT_EQ(
            page.payloads("formula-progress"),
            (std::vector<std::string>{
                R"({"current":0,"error":"Formula renderer initialization timeout","state":"failed","total":2})"}));
        EXPECT_TRUE(page.payloads("render-formula").empty());
        // Looked at without waiting for a close: after this failure the window is already gone
        // when the batch returns, with no close delay.
        EXPECT_FALSE(page.has_window("formula-renderer"));
        EXPECT_EQ(page.listener_count("formula-renderer-ready"), 0u);
    }
}

// The batch ends with one failed event that carries the reason, and the listener for the ready
// signal does not stay behind.
TEST_F(FormulaRendererServiceTest, RefusedWindowFailsEveryFormula) {
    renderer.refuse_window = true;

    const auto outcomes = render({{"a", false}});

    EXPECT_EQ(outcomes.at(0).error(), "Failed to create renderer window: no display");
    EXPECT_EQ(
        renderer.payloads("formula-progress"),
        (std::vector<std::string>{
            R"({"current":0,"error":"Failed to create renderer window: no display","state":"failed","total":1})"}));
    EXPECT_EQ(renderer.listener_count("formula-renderer-ready"), 0u);
}

// Only the render requests are refused, so progress still gets through. Index 2 is the update for
// the second formula, after the start and the first update.
TEST_F(FormulaRendererServiceTest, RefusedEmissionFailsThatFormulaWithAnUpdate) {
    renderer.refuse_render_events = true;

    const auto outcomes = render({{"a", false}, {"b", false}});

    for (const auto& outcome : outcomes)
        EXPECT_EQ(outcome.error(), "Failed to emit render-formula event: the bus is closed");
    EXPECT_EQ(renderer.payloads("formula-progress").at(2), R"({"current":2,"state":"update","total":2})");
}

TEST_F(FormulaRendererServiceTest, BatchWithinTheCloseDelayKeepsTheWindowUntilItIsDone) {
    ASSERT_TRUE(render({{"first", false}}).at(0));
    // The second batch is still waiting for its reply when the first batch's close comes due.
    renderer.replies["second"] = {Kind::Image, "", "formula-renderer", short_waits.close_delay + 100ms};

    // The first batch's close comes due about 3s after its done, while this reply takes 3.1s. A
    // close that ignored running batches would take the window away just before the answer.
    const auto outcomes = render({{"second", false}});

    EXPECT_EQ(outcomes.at(0), image_of("second", false));
    const auto calls = renderer.calls();
    // One opening for two batches, and no close yet: the next one is due a full delay after the
    // second batch.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open formula-renderer"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close formula-renderer"), 0);
    ASSERT_TRUE(renderer.wait_for_close(60s));
    EXPECT_FALSE(renderer.has_window("formula-renderer"));
}

TEST_F(FormulaRendererServiceTest, TheWindowClosesAFullDelayAfterTheLastBatchNotAfterAnEarlierOne) {
    ASSERT_TRUE(render({{"first", false}}).at(0));
    // The second batch ends within the first one's delay, before that close comes due.
    renderer.replies["second"] = {Kind::Image, "", "formula-renderer", 1s};
    // This batch ends about 1s after the first. If the first one's close still counted, the window
    // would go about 2s after this done, short of the 3s checked below.
    ASSERT_TRUE(render({{"second", false}}).at(0));
    const auto second_done_at = renderer.emitted("formula-progress").back().at;

    const auto closed_at = renderer.wait_for_close(60s);
    ASSERT_TRUE(closed_at);
    EXPECT_GE(*closed_at - second_done_at, short_waits.close_delay);
    const auto calls = renderer.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open formula-renderer"), 1);
}

TEST_F(FormulaRendererServiceTest, ReplyListenerGoesWithTheLastServiceCopy) {
    {
        const auto service = register_formula_result_listener(application);
        // A copy shares the registration: the count stays at 1, and the listener goes only when
        // both objects have left the block.
        const auto copy = service;
        EXPECT_EQ(renderer.listener_count("formula-rendered"), 1u);
    }
    EXPECT_EQ(renderer.listener_count("formula-rendered"), 0u);
}

// A caller that waits for done gets it even when there is nothing to render; with no formulas
// there are no updates between the two events.
TEST_F(FormulaRendererServiceTest, EmptyBatchStillReportsStartAndDone) {
    EXPECT_TRUE(render({}).empty());
    EXPECT_EQ(renderer.payloads("formula-progress"),
              (std::vector<std::string>{R"({"current":0,"state":"start","total":0})",
                                        R"({"current":0,"state":"done","total":0})"}));
}

}  // namespace
}  // namespace quirevane::services
