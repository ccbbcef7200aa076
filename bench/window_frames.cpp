// Measures how long the real program's window leaves the screen without a new frame while it
// works. A requestAnimationFrame loop in the page records the gap between frames (WebKitGTK has no
// long-task entries; where the page has them, their durations are recorded as well); each scenario
// prints its longest frame and the 99th percentile, with the machine's load average at its end:
//   - converting 100 addresses of a loopback web server on the URL page;
//   - a hand-over of 20 tabs with 10 MB of pictures from the bridge and their conversion;
//   - a paste of 500 addresses into the URL list;
//   - typing 20 letters at the end of a 500-line list the way the keyboard does (an insertion at
//     the caret), with the work each key causes (its input handling, the page's update, style and
//     layout) and the time from each key to the frame that shows it.
// Goals: no frame above 100 ms, a keystroke within 16 ms.
//
//   xvfb-run -a dbus-run-session -- build/bench/window_frames [program]

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "page_server.hpp"
#include "program_home.hpp"
#include "tabs_upload.hpp"
#include "webdriver_session.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quirevane::e2e_tests::wait_until;
using quirevane::e2e_tests::WebDriverSession;

namespace {

// Starts the frame recorder once and empties what it recorded; window.__frameGaps collects the
// milliseconds between consecutive frames, window.__longTasks the durations of long tasks where
// the page reports them. The loop keeps going while a command of the shell is awaited: a
// conversion's page waits on a promise, never on the loop.
constexpr const char* kRestartFrames = R"(
  if (!window.__frameGaps) {
    window.__frameGaps = [];
    window.__longTasks = [];
    let last = performance.now();
    const tick = (now) => { window.__frameGaps.push(now - last); last = now; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    if ((PerformanceObserver.supportedEntryTypes ?? []).includes('longtask'))
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__longTasks.push(entry.duration);
      }).observe({ entryTypes: ['longtask'] });
  }
  window.__frameGaps.length = 0;
  window.__longTasks.length = 0;
  return true;
)";

// Types at the end of the address field one letter at a time, as the keyboard does (an insertion
// at the caret, which the field reports as an "insertText" input), a typist's 30 ms apart. For each
// key it records the work the key causes (the input handling, the page's update in the microtasks
// after it, then style and layout) and the time from the key to the end of the frame that shows it.
constexpr const char* kTypeLetters = R"(
  const field = document.querySelector('#urls');
  field.focus();
  field.setSelectionRange(field.value.length, field.value.length);
  window.__keystrokes = [];
  window.__keyToFrame = [];
  const letters = arguments[0];
  let index = 0;
  const next = async () => {
    if (index === letters.length) { window.__typingDone = true; return; }
    const letter = letters[index++];
    const pressed = performance.now();
    document.execCommand('insertText', false, letter);
    await Promise.resolve();
    await Promise.resolve();
    document.body.getBoundingClientRect();
    window.__keystrokes.push(performance.now() - pressed);
    requestAnimationFrame(() => setTimeout(() => {
      window.__keyToFrame.push(performance.now() - pressed);
      setTimeout(next, 30);
    }, 0));
  };
  window.__typingDone = false;
  next();
)";

constexpr const char* kPaste = R"(
  const field = document.querySelector('#urls');
  field.value = arguments[0];
  field.dispatchEvent(new InputEvent('input', { inputType: 'insertFromPaste', bubbles: true }));
)";

struct Figures {
    double longest = 0;
    double p99 = 0;
    double median = 0;
    std::size_t count = 0;
};

Figures figures_of(std::vector<double> values) {
    Figures figures;
    figures.count = values.size();
    if (values.empty()) return figures;
    std::sort(values.begin(), values.end());
    figures.longest = values.back();
    const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(values.size()))) - 1;
    figures.p99 = values[std::min(rank, values.size() - 1)];
    figures.median = values[values.size() / 2];
    return figures;
}

std::vector<double> read_numbers(WebDriverSession& page, const std::string& expression) {
    const auto value = page.execute("return " + expression + ";");
    std::vector<double> numbers;
    if (value.is_array())
        for (const auto& number : value)
            if (number.is_number()) numbers.push_back(number.get<double>());
    return numbers;
}

// The one-minute load average, which says how busy the machine was while a figure was taken.
std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one_minute;
    file >> one_minute;
    return one_minute.empty() ? "?" : one_minute;
}

void report(const std::string& scenario, const Figures& frames, const std::vector<double>& long_tasks = {}) {
    fmt::print("{:<44} longest frame {:7.1f} ms   p99 {:7.1f} ms   ({} frames)   load {}{}\n", scenario,
               frames.longest, frames.p99, frames.count, load_average(),
               frames.longest > 100 ? "   over 100 ms" : "");
    if (!long_tasks.empty()) {
        const Figures tasks = figures_of(long_tasks);
        fmt::print("{:<44} longest task  {:7.1f} ms   p99 {:7.1f} ms   ({} long tasks)\n", "", tasks.longest,
                   tasks.p99, tasks.count);
    }
}

void report(const std::string& scenario, WebDriverSession& page) {
    report(scenario, figures_of(read_numbers(page, "window.__frameGaps")),
           read_numbers(page, "window.__longTasks"));
}

void report_keys(const std::string& what, const Figures& keys, double goal) {
    fmt::print("{:<44} longest {:7.1f} ms   p99 {:7.1f} ms   median {:6.1f} ms   ({} keys){}\n", what,
               keys.longest, keys.p99, keys.median, keys.count,
               goal > 0 && keys.longest > goal ? fmt::format("   over {} ms", goal) : "");
}

std::string article(int n) {
    std::string paragraphs;
    for (int i = 0; i < 6; ++i)
        paragraphs += fmt::format(
            "<p>Entry {} of the harbour log notes the tide, the wind and the boats that came and went, "
            "in sentences long enough that a reader takes it for an article.</p>",
            n);
    return fmt::format(
        "<!DOCTYPE html><html><head><title>Log {0}</title></head><body><article><h1>Log {0}</h1>"
        "{1}</article></body></html>",
        n, paragraphs);
}

// Waits for a few more frames, so a long frame at the end of a scenario is counted too.
void wait_for_frames(WebDriverSession& page, std::size_t frames) {
    const auto seen = read_numbers(page, "window.__frameGaps").size();
    wait_until([&] { return read_numbers(page, "window.__frameGaps").size() >= seen + frames; }, 10s);
}

bool open_page(WebDriverSession& page, const std::string& key, const std::string& ready) {
    return page.click(fmt::format("button.nav-item[data-page=\"{}\"]", key)) &&
           wait_until([&] { return page.find(ready).has_value(); }, 20s);
}

bool wait_for_outcome(WebDriverSession& page) {
    return wait_until([&] { return !page.find_all(".outcome-success, .outcome-error").empty(); }, 900s);
}

std::string address_list(const quirevane::test_support::PageServer& server, int count) {
    std::string text;
    for (int n = 0; n < count; ++n) text += (n ? "\n" : "") + server.url(fmt::format("/log/{}", n));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path program =
        argc > 1 ? fs::path(argv[1])
                 : fs::read_symlink("/proc/self/exe").parent_path() / ".." / "bin" / "quirevane";
    if (!fs::is_regular_file(program)) {
        std::fprintf(stderr, "usage: %s [program]\n", argv[0]);
        return 2;
    }

    quirevane::test_support::PageServer server;
    for (int n = 0; n < 500; ++n) server.page(fmt::format("/log/{}", n), article(n));

    quirevane::window_tests::TemporaryHome home;
    const auto prepared = quirevane::e2e_tests::prepare_program_home(home);
    auto started = quirevane::e2e_tests::start_program(home, program);
    const bool bridge_up = started && quirevane::e2e_tests::wait_for_bridge(prepared.http_port, 30s);
    if (!bridge_up) {
        std::fprintf(stderr, "%s\n", started ? "the bridge did not come up" : started.error().c_str());
        return 1;
    }
    WebDriverSession& page = **started;

    // 100 addresses, converted.
    if (!open_page(page, "urls", "#urls")) return std::fprintf(stderr, "no URL page\n"), 1;
    page.execute(kPaste, {address_list(server, 100)});
    if (!wait_until([&] { return page.find_all(".url-row").size() == 100; }, 60s))
        return std::fprintf(stderr, "the 100 addresses never showed\n"), 1;
    page.execute(
        "const t = document.querySelector('#ebook-title'); t.value = 'Harbour log';"
        "t.dispatchEvent(new Event('input', { bubbles: true }));");
    page.execute(kRestartFrames);
    if (!page.click(".convert-button") || !wait_for_outcome(page))
        return std::fprintf(stderr, "the 100-address conversion did not end\n"), 1;
    wait_for_frames(page, 5);
    report("100-address conversion", page);

    // 20 tabs with 10 MB of pictures: the hand-over, then the conversion.
    const auto tabs = quirevane::e2e_tests::picture_tabs(20, 10);
    page.execute(kRestartFrames);
    auto posted = std::async(std::launch::async, [&] {
        return quirevane::e2e_tests::post_tabs(prepared.http_port, "Charts", tabs);
    });
    if (!wait_until([&] { return page.find_all(".tab-row").size() == tabs.size(); }, 120s))
        return std::fprintf(stderr, "the tabs never showed\n"), 1;
    posted.wait();
    report("20 tabs / 10 MB hand-over", figures_of(read_numbers(page, "window.__frameGaps")));
    page.execute(kRestartFrames);
    if (!page.click(".convert-button") || !wait_for_outcome(page))
        return std::fprintf(stderr, "the tabs conversion did not end\n"), 1;
    report("20 tabs / 10 MB conversion", figures_of(read_numbers(page, "window.__frameGaps")));

    // A paste of 500 addresses.
    if (!open_page(page, "urls", "#urls")) return std::fprintf(stderr, "no URL page\n"), 1;
    page.execute(kRestartFrames);
    page.execute(kPaste, {address_list(server, 500)});
    if (!wait_until([&] { return page.find_all(".url-row").size() == 500; }, 120s))
        return std::fprintf(stderr, "the 500 addresses never showed\n"), 1;
    wait_for_frames(page, 5);
    report("paste of 500 addresses", page);

    // Typing at the end of the 500-line list.
    page.execute(kRestartFrames);
    page.execute(kTypeLetters, {"abcdefghijklmnopqrst"});
    if (!wait_until([&] { return page.execute("return window.__typingDone === true;") == true; }, 120s))
        return std::fprintf(stderr, "the typing did not end\n"), 1;
    report("typing in a 500-line list", page);
    report_keys("  work per keystroke", figures_of(read_numbers(page, "window.__keystrokes")), 16);
    report_keys("  key to painted frame", figures_of(read_numbers(page, "window.__keyToFrame")), 0);
    return 0;
}
