// Measures the real program on the road of browser tabs: posts N tabs with M megabytes of pictures
// in total to the bridge, waits for the tab import page to show them, clicks Convert through
// WebKitWebDriver and waits for the finished book. Prints the times of each stage and the peak
// memory (VmHWM) of the program and of the webview's processes it started, and how much more the
// program holds at the end than at its start.
//
//   xvfb-run -a dbus-run-session -- build/bench/tabs_e2e [tabs (20)] [megabytes (10)] [program]

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "process_memory.hpp"
#include "program_home.hpp"
#include "tabs_upload.hpp"
#include "webdriver_session.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quirevane::e2e_tests::wait_until;
using Clock = std::chrono::steady_clock;
using quirevane::e2e_tests::status_kb;

namespace {

// Both figures come from the kernel's kB counts, so dividing by 1024 gives MiB: 204800 kB prints
// as 200.0. A count that can't be read prints as 0.0 and doesn't end the run.
void print_memory(int pid, const std::string& label) {
    fmt::print("  {:<28} peak {:>8.1f} MiB   now {:>8.1f} MiB\n", label,
               status_kb(pid, "VmHWM").value_or(0) / 1024.0, status_kb(pid, "VmRSS").value_or(0) / 1024.0);
}

double seconds(Clock::duration span) {
    return std::chrono::duration<double>(span).count();
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 here and in the size below, which the check further
    // down turns into the usage message.
    const int tab_count = argc > 1 ? std::atoi(argv[1]) : 20;
    const double megabytes = argc > 2 ? std::atof(argv[2]) : 10;
    // The default path starts from the benchmark's own binary, not the working folder:
    // build/bench/tabs_e2e leads to build/bench/../bin/quirevane.
    const fs::path program =
        argc > 3 ? fs::path(argv[3])
                 : fs::read_symlink("/proc/self/exe").parent_path() / ".." / "bin" / "quirevane";
    if (tab_count < 1 || megabytes <= 0 || !fs::is_regular_file(program)) {
        std::fprintf(stderr, "usage: %s [tabs] [megabytes] [program]\n", argv[0]);
        return 2;
    }

    const auto tabs = quirevane::e2e_tests::picture_tabs(tab_count, megabytes);
    std::size_t picture_bytes = 0;
    for (const auto& tab : tabs)
        for (const auto& image : tab.images) picture_bytes += image.bytes.size();

    // Declared before the session, so it is destroyed after it: the program's home outlasts the
    // session that uses it.
    quirevane::window_tests::TemporaryHome home;
    const auto prepared = quirevane::e2e_tests::prepare_program_home(home);
    auto started = quirevane::e2e_tests::start_program(home, program);
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    auto& page = **started;
    if (!quirevane::e2e_tests::wait_for_bridge(prepared.http_port, 30s)) {
        std::fprintf(stderr, "the bridge did not come up\n");
        return 1;
    }

    const auto pid = quirevane::e2e_tests::program_process(program, home.path());
    if (!pid) {
        std::fprintf(stderr, "the program's process was not found\n");
        return 1;
    }
    // Baseline for the growth printed at the end, read once the bridge is up and before any tab is
    // posted.
    const long started_rss_kb = status_kb(*pid, "VmRSS").value_or(0);
    fmt::print("program started: peak {:.1f} MiB, now {:.1f} MiB\n",
               status_kb(*pid, "VmHWM").value_or(0) / 1024.0, started_rss_kb / 1024.0);

    const auto posted_at = Clock::now();
    // The post runs on its own thread because this one must watch the page and click Convert while
    // the request may still be open. The thread stamps the time as the answer arrives. It reads
    // `tabs` by reference, which holds because the future is destroyed first and its destructor
    // waits for the thread, on the early returns too.
    auto posted = std::async(std::launch::async, [&] {
        auto answer = quirevane::e2e_tests::post_tabs(prepared.http_port, "Survey of the Channel", tabs);
        return std::make_pair(std::move(answer), Clock::now());
    });
    if (!wait_until([&] { return static_cast<int>(page.find_all(".tab-row").size()) == tab_count; }, 120s)) {
        std::fprintf(stderr, "the tabs never showed\n");
        return 1;
    }
    const auto shown_at = Clock::now();
    fmt::print("{} tabs, {} pictures of {:.2f} MiB in total\n", tab_count, tab_count,
               picture_bytes / 1048576.0);
    fmt::print("post -> tabs shown            {:7.2f} s\n", seconds(shown_at - posted_at));
    fmt::print("tabs shown: program peak {:.1f} MiB\n", status_kb(*pid, "VmHWM").value_or(0) / 1024.0);
    if (!page.click(".convert-button")) {
        std::fprintf(stderr, "no Convert button\n");
        return 1;
    }
    const auto clicked_at = Clock::now();
    // Either outcome ends the wait, so a failed conversion is reported at once and not after 600
    // s.
    if (!wait_until([&] { return !page.find_all(".outcome-success, .outcome-error").empty(); }, 600s)) {
        std::fprintf(stderr, "the conversion did not end\n");
        return 1;
    }
    // Taken before the page is queried again, so those queries don't count towards the conversion.
    const auto finished_at = Clock::now();
    if (page.find(".outcome-error")) {
        std::fprintf(stderr, "the conversion failed: %s\n", page.text(".outcome-error").c_str());
        return 1;
    }
    // Waits for the answer if it is still due; the time is the thread's own stamp, so collecting
    // it this late doesn't lengthen the figure.
    const auto [answer, answered_at] = posted.get();
    // The success line starts with a check mark and a space, cut off by their length in bytes, not
    // characters: in UTF-8 the mark takes three bytes, so four go. A text shorter than that makes
    // substr throw.
    const std::string filename = page.text(".outcome-success span").substr(std::string("✓ ").size());
    const fs::path book = prepared.output_folder / filename;

    // A failed post doesn't stop the report; its error is printed in place of the status.
    fmt::print("bridge answer: {}\n", answer ? std::to_string(answer->status) : answer.error());
    fmt::print("book: {} ({:.2f} MiB)\n", book.string(),
               fs::exists(book) ? fs::file_size(book) / 1048576.0 : 0.0);
    fmt::print("post -> bridge answered       {:7.2f} s\n", seconds(answered_at - posted_at));
    fmt::print("click -> book finished        {:7.2f} s\n", seconds(finished_at - clicked_at));
    fmt::print("post -> book finished         {:7.2f} s\n", seconds(finished_at - posted_at));

    fmt::print("memory at the end:\n");
    print_memory(*pid, fmt::format("quirevane ({})", *pid));
    // The sign is printed either way, as memory can also shrink: from 102400 kB to 153600 kB gives
    // +50.0.
    fmt::print("  program now holds {:+.1f} MiB more than at its start\n",
               (status_kb(*pid, "VmRSS").value_or(0) - started_rss_kb) / 1024.0);
    // The session is still open here, so the program's child processes can still be read.
    for (int child : quirevane::e2e_tests::child_processes(*pid))
        print_memory(child, fmt::format("{} ({})", quirevane::e2e_tests::process_name(child), child));
    return 0;
}
