// The memory of a large hand-over in the real program: 100 MB of pictures posted to the bridge,
// shown on the tab import page and converted. Afterwards the program is back within 50 MB of where
// it started, and the web process never holds the pictures: they were held once, outside the
// page, and given back. The web process grows by some tens of megabytes with any hand-over and
// with the driver's polling; pictures in the page cost it several times their size.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>

#include "book_entries.hpp"
#include "outcome_book.hpp"
#include "process_memory.hpp"
#include "program_home.hpp"
#include "tabs_upload.hpp"
#include "webdriver_session.hpp"

namespace quirevane::e2e_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr long kAllowedGrowthKb = 50 * 1024;

// The resident memory of the program and of its web processes together, in kB.
struct Resident {
    long program = 0;
    long web = 0;
};

Resident resident(int program) {
    Resident now{.program = status_kb(program, "VmRSS").value_or(0)};
    for (int child : child_processes(program))
        if (process_name(child).starts_with("WebKitWebProces"))
            now.web += status_kb(child, "VmRSS").value_or(0);
    return now;
}

int count(WebDriverSession& page, const std::string& css) {
    return static_cast<int>(page.find_all(css).size());
}

TEST(TabsMemory, AHundredMegabyteHandOverAndItsConversionGiveTheMemoryBack) {
    window_tests::TemporaryHome home;
    const ProgramHome program = prepare_program_home(home);
    auto started = start_program(home, program);
    ASSERT_TRUE(started) << started.error();
    WebDriverSession& page = **started;
    const auto pid = program_process(window_tests::program_path(), home.path());
    ASSERT_TRUE(pid) << "the program's process was not found";

    // The tab import page once shown, so that what the page itself costs is in the start figure.
    ASSERT_TRUE(page.click("button.nav-item[data-page=\"plugin\"]"));
    ASSERT_TRUE(wait_until([&] { return count(page, "#ebook-title") == 1; }, 60s)) << "no tab import page";
    const Resident before = resident(*pid);

    std::size_t picture_bytes = 0;
    {
        const auto tabs = picture_tabs(4, 100);
        for (const auto& tab : tabs) picture_bytes += tab.images.front().bytes.size();
        auto posted =
            std::async(std::launch::async, [&] { return post_tabs(program.http_port, "Survey", tabs); });
        ASSERT_TRUE(wait_until([&] { return count(page, ".tab-row") == 4; }, 300s))
            << "the tabs never showed";
        ASSERT_EQ(posted.wait_for(bridge_answer_bound), std::future_status::ready)
            << "the bridge did not answer the posted tabs within " << bridge_answer_bound.count() << " s";
        const auto answer = posted.get();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->status, 200);
    }
    const Resident shown = resident(*pid);

    ASSERT_TRUE(page.click(".convert-button"));
    ASSERT_TRUE(wait_until([&] { return count(page, ".outcome-success, .outcome-error") == 1; }, 600s))
        << "the conversion did not end";
    ASSERT_EQ(count(page, ".outcome-error"), 0) << page.text(".outcome-error");
    const Resident converted = resident(*pid);

    // Every picture is in the book whole: the bytes came back from where they were held.
    const auto book = checked_outcome_book(page, program.output_folder);
    ASSERT_TRUE(book) << book.error();
    const auto entries = test_support::read_book_entries(*book);
    ASSERT_TRUE(entries) << entries.error();
    std::size_t packed_bytes = 0;
    for (const auto& [name, bytes] : *entries)
        if (name.ends_with(".png")) packed_bytes += bytes.size();
    EXPECT_EQ(packed_bytes, picture_bytes);

    // The program gives its memory back once the work is done: it ends within 50 MB of its start
    // (it used to keep several copies of the pictures, then tens of megabytes in allocator arenas).
    const long picture_kb = static_cast<long>(picture_bytes / 1024);
    Resident after = resident(*pid);
    const bool given_back = wait_until(
        [&] {
            after = resident(*pid);
            return after.program <= before.program + kAllowedGrowthKb;
        },
        120s);
    const bool page_without_pictures = shown.web <= before.web + picture_kb + kAllowedGrowthKb &&
                                       after.web <= before.web + picture_kb + kAllowedGrowthKb;
    EXPECT_TRUE(given_back && page_without_pictures) << fmt::format(
        "resident kB at the start, with the tabs shown, converted, at the end: program {} {} {} {}, web "
        "process {} {} {} {} (allowed growth: program {} kB, web process {} kB)",
        before.program, shown.program, converted.program, after.program, before.web, shown.web, converted.web,
        after.web, kAllowedGrowthKb, picture_kb + kAllowedGrowthKb);
}

}  // namespace
}  // namespace quirevane::e2e_tests
