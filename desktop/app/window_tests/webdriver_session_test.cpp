// One WebKitWebDriver session against the real program started with --automation, in a temporary
// home: the page comes from the embedded assets, commands and events reach it, shell commands
// outside the window's grant are refused.
#include "webdriver_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/file_io.hpp"
#include "png_picture.hpp"
#include "program_under_test.hpp"
#include "wait_until.hpp"

namespace quirevane::window_tests {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One home and one running program serve the whole suite, so a test finds the page as earlier
// tests left it: listeners stay registered and window.__answer stays set. Each test listens to
// event names of its own, which keeps leftover listeners from disturbing the others; a new test
// should do the same.
class WebDriverSession : public ::testing::Test {
protected:
    // The settings have to be in the home before the program starts, since it reads them from
    // there. A failed assertion leaves this function at once, so page_ stays null when the session
    // could not be started.
    static void SetUpTestSuite() {
        home_ = std::make_unique<TemporaryHome>();
        write_settings_with_any_port(*home_);
        auto started = test_support::WebDriverSession::start(program_path(), home_->environment());
        ASSERT_TRUE(started) << started.error();
        page_ = std::move(*started);
        // Tests may begin only when the page has its title and the global object they all call
        // through.
        ASSERT_TRUE(wait_until([] { return title() == "Quirevane"; })) << "title: " << title();
        // The page global is injected before the page's scripts run.
        ASSERT_TRUE(wait_until([] { return execute("return typeof window.quirevane;") == "object"; }));
    }

    static void TearDownTestSuite() {
        // The session goes first because its program works inside the home, whose folder must
        // outlast it.
        page_.reset();
        home_.reset();
    }

    template <typename Condition>
    static bool wait_until(Condition condition) {
        // Polls with one limit of 60 s for the suite; the condition is asked again and again, so
        // it must be harmless to repeat.
        return test_support::wait_until(condition, 60s);
    }

    static std::string title() { return page_->title(); }

    static json execute(const std::string& script) { return page_->execute(script); }

    // Runs an async page script whose promise is passed to `done`: {ok: value} or {error: text}.
    static json invoke_in_page(const std::string& promise_expression) {
        // WebDriver adds its completion callback as the last script argument. An undefined value
        // becomes null because JSON drops undefined members, which would leave an answer without
        // its ok key. String(error) gives plain text for a rejection with a string, while an Error
        // object would bring its "Error: " prefix along.
        return page_->execute_async("const done = arguments[arguments.length - 1];\n(" + promise_expression +
                                    ").then((value) => done({ok: value === undefined ? null : value}), "
                                    "(error) => done({error: String(error)}));");
    }

    static std::unique_ptr<TemporaryHome> home_;
    static std::unique_ptr<test_support::WebDriverSession> page_;
};

// Static so that the suite's setup can fill them before any test object exists; each test runs on
// a new fixture object but sees these same two.
std::unique_ptr<TemporaryHome> WebDriverSession::home_;
std::unique_ptr<test_support::WebDriverSession> WebDriverSession::page_;

TEST_F(WebDriverSession, StartsInTheHomeAndServesThePageFromTheEmbeddedAssets) {
    // The setup wrote only settings.json itself; the program is expected to have the others in
    // place by the time its page is up.
    for (const char* file : {"config.toml", "settings.json", ".device_id", "quirevane.db"})
        EXPECT_TRUE(fs::exists(home_->app_files() / file)) << file;
    EXPECT_TRUE(fs::exists(home_->data_dir() / "Mossfell.Quirevane" / "logs" / "Quirevane.log"));

    EXPECT_EQ(title(), "Quirevane");
    // The address shows the program's own scheme, so the page came from no file and no web server.
    EXPECT_EQ(execute("return location.href;"), "quirevane://localhost/index.html");
    EXPECT_EQ(execute("return document.querySelector('#app') !== null;"), true);
    EXPECT_EQ(execute("return window.quirevane.window.label;"), "main");
    // A path of the single-page front end that is no file still yields index.html.
    auto fetched =
        invoke_in_page("fetch('/library').then((r) => r.text()).then((t) => t.includes('id=\"app\"'))");
    EXPECT_EQ(fetched, json({{"ok", true}}));
    const fs::path screenshot = home_->path() / "page.png";
    ASSERT_TRUE(page_->save_screenshot(screenshot));
    // Decoding proves that the driver delivered a real picture; its content is not compared, only
    // that it has a width.
    const auto picture =
        test_support::decode_png(quirevane::common::read_whole_file(screenshot).value_or(""));
    ASSERT_TRUE(picture);
    EXPECT_GT(picture->width, 0);
}

TEST_F(WebDriverSession, OwnCommandsAnswerThePage) {
    EXPECT_EQ(invoke_in_page("window.quirevane.invoke('get_app_version')"), json({{"ok", "1.0.3"}}));
    EXPECT_EQ(invoke_in_page("window.quirevane.invoke('health_check')"),
              json({{"ok", "Desktop app is running normally"}}));
    // An unknown name without the shell: prefix gets past the window's grant and is answered by
    // the program as not found, unlike the "not allowed on window" refusal of shell commands.
    EXPECT_EQ(invoke_in_page("window.quirevane.invoke('no_such_command')"),
              json({{"error", "Command no_such_command not found"}}));
    // The error is a fixed code rather than a sentence, so the page can tell this case by
    // comparison.
    EXPECT_EQ(invoke_in_page("window.quirevane.invoke('reveal_file_in_folder', {filePath: '/no/such/file'})"),
              json({{"error", "FILE_NOT_FOUND"}}));
}

// A text argument holding half of a surrogate pair is refused as that argument, like any other bad
// value, by the program's own commands and the shell's, and so is one that is uploaded for its size.
TEST_F(WebDriverSession, ALoneSurrogateInATextArgumentIsRefusedAsThatArgument) {
    struct Case {
        std::string call, error;
    };
    // The ending shared by the program's own commands. The shell's path.join words the same
    // refusal differently, so its case spells out the full text.
    const std::string lone = "lone leading surrogate in hex escape";
    const Case cases[] = {
        {"window.quirevane.invoke('reveal_file_in_folder', {filePath: '/no/such/\\ud800file'})",
         "invalid args `filePath` for command `reveal_file_in_folder`: " + lone},
        {"window.quirevane.invoke('reveal_file_in_folder', {filePath: 'x'.repeat(100000) + '\\ud800'})",
         "invalid args `filePath` for command `reveal_file_in_folder`: " + lone},
        {"window.quirevane.path.join('a', '\\udc00')",
         "invalid args `paths` for command `shell:path.join`: invalid unicode code point"},
    };
    for (const auto& [call, error] : cases) EXPECT_EQ(invoke_in_page(call), json({{"error", error}})) << call;
}

// The page registers its listener before it invokes the command, so the event cannot slip by. The
// promise resolves with the event, which may come before the command's answer; the answer is
// therefore kept on window and polled for afterwards.
TEST_F(WebDriverSession, EventsReachThePageAsData) {
    auto navigated = invoke_in_page(R"(new Promise((resolve, reject) => {
        window.quirevane.event.once('navigate_to_page', (event) => resolve(event)).then(() =>
            window.quirevane.invoke('bring_window_to_front_and_navigate', {page: 'settings'})
                .then((answer) => { window.__answer = answer; }, reject));
    }))");
    // Stops here on an error answer, since indexing a missing ok key would only yield null and
    // hide the reason.
    ASSERT_TRUE(navigated.contains("ok")) << navigated.dump();
    EXPECT_EQ(navigated["ok"]["event"], "navigate_to_page");
    EXPECT_EQ(navigated["ok"]["payload"], "settings");
    // An event emitted by native code carries no window label, while the one the page emits itself
    // further down carries main.
    EXPECT_EQ(navigated["ok"]["windowLabel"], nullptr);
    EXPECT_TRUE(wait_until([] {
        return execute("return window.__answer;") ==
               "Window brought to front and navigated to page: settings";
    }));

    // A payload that looks like script stays data.
    auto echoed = invoke_in_page(R"(new Promise((resolve) => {
        const payload = {text: "');alert(1);//", nested: [1, {deep: true}]};
        window.quirevane.event.listen('page-echo', (event) => resolve(event))
            .then(() => window.quirevane.event.emit('page-echo', payload));
    }))");
    ASSERT_TRUE(echoed.contains("ok")) << echoed.dump();
    // In nlohmann's braces a list made up of pairs that start with a string becomes an object and
    // other lists become arrays, so nested reads as [1, {"deep": true}].
    EXPECT_EQ(echoed["ok"]["payload"], json({{"text", "');alert(1);//"}, {"nested", {1, {{"deep", true}}}}}));
    EXPECT_EQ(echoed["ok"]["windowLabel"], "main");
}

TEST_F(WebDriverSession, ShellCommandsOutsideTheGrantAreRefused) {
    struct Case {
        // answer_key is ok or error, the key under which invoke_in_page() puts the outcome, so one
        // table can hold refusals and a success.
        std::string call, answer_key, answer;
    };
    // Three kinds of outcome: commands the window has no grant for, which are refused by name;
    // commands it may call but with a url or path outside the scope; and window.title() as proof
    // that granted commands still work. The path with /../ begins inside the temporary folder and
    // leads out of it, so comparing only the start of the text would let it through.
    const Case cases[] = {
        {"window.quirevane.invoke('shell:window.close')", "error",
         "shell:window.close not allowed on window main"},
        {"window.quirevane.invoke('shell:window.set_always_on_top', {alwaysOnTop: true})", "error",
         "shell:window.set_always_on_top not allowed on window main"},
        {"window.quirevane.invoke('shell:updater.check')", "error",
         "shell:updater.check not allowed on window main"},
        {"window.quirevane.opener.openUrl('file:///etc/passwd')", "error",
         "url not allowed: file:///etc/passwd"},
        {"window.quirevane.fs.stat('/etc/passwd')", "error", "forbidden path: /etc/passwd"},
        {"window.quirevane.fs.stat('" + fs::temp_directory_path().string() + "/../etc/passwd')", "error",
         "forbidden path: " + fs::temp_directory_path().string() + "/../etc/passwd"},
        {"window.quirevane.window.title()", "ok", "Quirevane"},
    };
    for (const auto& c : cases) EXPECT_EQ(invoke_in_page(c.call), json({{c.answer_key, c.answer}})) << c.call;

    // The temporary folder itself may be read, so the refusal above is due to where the path leads
    // and not to its beginning.
    auto temp_stat = invoke_in_page("window.quirevane.fs.stat('" + fs::temp_directory_path().string() + "')");
    ASSERT_TRUE(temp_stat.contains("ok")) << temp_stat.dump();
    EXPECT_EQ(temp_stat["ok"]["isDirectory"], true);
}

// Invocations from 64 KiB on are uploaded over the program's own scheme first; the page sees the
// same values and errors, in the same order, as for small ones.
TEST_F(WebDriverSession, LargeEventsRepliesAndInvocationsArriveUnchangedAndInOrder) {
    // The text is 13 characters repeated 20000 times, far over the upload limit, and holds
    // characters that need care inside script or JSON. The four emits are not awaited, so the
    // small events after the big one could overtake it while it is uploaded. The second one seen
    // must equal the original, which checks order and content together.
    auto events = invoke_in_page(R"(new Promise((resolve, reject) => {
        const big = {text: 'é\u2028"\\</script>'.repeat(20000), bytes: Array.from({length: 9000}, (_, i) => i % 256)};
        const seen = [];
        window.quirevane.event.listen('large-order', (event) => {
            seen.push(event.payload);
            if (seen.length < 4) return;
            resolve({order: seen.map((p) => (typeof p === 'string' ? p : 'big')),
                     same: JSON.stringify(seen[1]) === JSON.stringify(big), source: event.windowLabel});
        }).then(() => {
            window.quirevane.event.emit('large-order', 'first');
            window.quirevane.event.emit('large-order', big);
            window.quirevane.event.emit('large-order', 'after');
            window.quirevane.event.emit('large-order', 'last');
        }, reject);
    }))");
    EXPECT_EQ(
        events,
        json({{"ok", {{"order", {"first", "big", "after", "last"}}, {"same", true}, {"source", "main"}}}}));

    // Script source, not the text itself: the page builds the 100000 characters, more than the
    // 65536 that lead to an upload. The comparison also runs in the page, so only true or false
    // travels back through the driver.
    const std::string long_part = "'x'.repeat(100000)";
    EXPECT_EQ(invoke_in_page("window.quirevane.path.join(" + long_part +
                             ", 'b').then((p) => p === " + long_part + " + '/b')"),
              json({{"ok", true}}));
    EXPECT_EQ(invoke_in_page("window.quirevane.invoke('no_such_command', {pad: " + long_part + "})"),
              json({{"error", "Command no_such_command not found"}}));
    // The pad only adds size. The grant has to hold for an uploaded invocation just as for one
    // sent directly.
    EXPECT_EQ(invoke_in_page("window.quirevane.invoke('shell:window.close', {pad: " + long_part + "})"),
              json({{"error", "shell:window.close not allowed on window main"}}));
}

// Events that queue up while the shell is busy reach the page together; none is lost, none
// overtakes another, and the reply of a command comes after the events queued before it.
TEST_F(WebDriverSession, ABurstOfEventsArrivesCompleteAndInOrder) {
    // The payloads are the numbers 0 to 299, so each must equal its position. A repeated 5 would
    // put 5 at position 6 and make inOrder false; a lost event keeps the count below 300, and the
    // promise never resolves.
    auto burst = invoke_in_page(R"(new Promise((resolve, reject) => {
        const count = 300;
        const seen = [];
        window.quirevane.event.listen('burst', (event) => {
            seen.push(event.payload);
            if (seen.length === count) resolve({inOrder: seen.every((n, i) => n === i), count: seen.length});
        }).then(() => {
            for (let n = 0; n < count; n += 1) window.quirevane.event.emit('burst', n).catch(reject);
        }, reject);
    }))");
    EXPECT_EQ(burst, json({{"ok", {{"inOrder", true}, {"count", 300}}}}));
}

// The page writes to the message channel by hand: an id, a line break, then the invocation or the
// name of its upload. Fetching the upload is refused and does not use it up, since the first
// naming afterwards still emits uploaded. The closing emit is sent after the three posts, so once
// end is seen, an event from the second or third post would already be in the list.
TEST_F(WebDriverSession, AnUploadCountsForOneInvocationOfItsOwnPage) {
    // The uploaded invocation emits an event; naming its upload again, or naming an upload that was
    // never made, runs nothing: only the first naming and the closing emit arrive.
    auto upload = invoke_in_page(R"((async () => {
        const channel = window.webkit.messageHandlers.quirevane;
        const seen = [];
        let ended;
        const end = new Promise((resolve) => { ended = resolve; });
        await window.quirevane.event.listen('upload-once', (event) => {
            seen.push(event.payload);
            if (event.payload === 'end') ended();
        });
        const posted = await fetch('/.quirevane/upload', {method: 'POST', body: JSON.stringify(
            {command: 'shell:event.emit', args: {event: 'upload-once', payload: 'uploaded', pad: 'p'.repeat(70000)}})});
        const named = await posted.text();
        const fetchedUpload = await fetch(JSON.parse(named).upload).then((r) => r.ok, () => 'refused');
        channel.postMessage('900001\n' + named);
        channel.postMessage('900002\n' + named);
        channel.postMessage('900003\n{"upload":"/.quirevane/upload/not-kept"}');
        await window.quirevane.event.emit('upload-once', 'end');
        await end;
        return {seen, fetchedUpload,
                getUpload: await fetch('/.quirevane/upload').then((r) => r.ok, () => 'refused'),
                reply: await fetch('/.quirevane/reply/not-kept').then((r) => r.ok, () => 'refused'),
                other: await fetch('/.quirevane/other', {method: 'POST', body: 'x'}).then((r) => r.ok, () => 'refused')};
    })())");
    // refused stands for a fetch that was rejected outright; an answer with an error status would
    // give false instead and fail the comparison.
    EXPECT_EQ(upload, json({{"ok",
                             {{"seen", {"uploaded", "end"}},
                              {"fetchedUpload", "refused"},
                              {"getUpload", "refused"},
                              {"reply", "refused"},
                              {"other", "refused"}}}}));
}

}  // namespace
}  // namespace quirevane::window_tests
