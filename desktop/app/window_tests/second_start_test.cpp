// Two starts of the real program on one home: the second brings the first one's window to the
// front and ends, touching nothing of the first's; when the first does not answer, the second
// says so and ends with a failure instead of running beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>

#include "child_process.hpp"
#include "program_under_test.hpp"
#include "wait_until.hpp"

namespace quirevane::window_tests {
namespace {

using test_support::ChildProcess;
using test_support::run_to_end;

namespace fs = std::filesystem;

constexpr char started_line[] = "Quirevane Desktop App started successfully";

std::size_t count_of(const std::string& text, std::string_view line) {
    std::size_t count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++count;
    return count;
}

// How long the program may take to start, show its window or log a line on a busy machine.
constexpr std::chrono::seconds program_bound{120};

// Waits until the log holds `line`; gives the log as it was last read.
std::string wait_for_log(const fs::path& log, std::string_view line) {
    std::string text;
    test_support::wait_until([&] { return count_of(text = test_support::read_text(log), line) > 0; },
                             program_bound);
    return text;
}

bool main_window_shown(const std::map<std::string, std::string>& environment) {
    return run_to_end({"xdotool", "search", "--onlyvisible", "--name", "^Quirevane$"}, environment, 30)
               .exit_code == 0;
}

// The name of the window that has the keyboard focus, as the X server tells it.
std::string focused_window_name(const std::map<std::string, std::string>& environment) {
    // xdotool writes the name to its standard output; the run keeps standard error.
    return run_to_end({"sh", "-c", "xdotool getwindowfocus getwindowname 1>&2"}, environment, 30)
        .standard_error;
}

bool still_running(int pid) {
    return ::waitpid(pid, nullptr, WNOHANG) == 0;
}

TEST(SecondStart, BringsTheRunningWindowToTheFrontAndEnds) {
    TemporaryHome home;
    write_settings_with_any_port(home);
    const auto environment = home.environment();
    const fs::path log = home.data_dir() / "Mossfell.Quirevane" / "logs" / "Quirevane.log";
    ChildProcess first({program_path().string()}, environment);
    ASSERT_NE(count_of(wait_for_log(log, started_line), started_line), 0u)
        << "the first start did not come up";
    // A conversion of the first one's is at work in the scratch folder.
    const fs::path working = home.app_files() / "temp" / ".tmpAb12Cd" / "chapter_1.html";
    test_support::write_file(working, "<p>x</p>");
    ASSERT_TRUE(test_support::wait_until([&] { return main_window_shown(environment); }, program_bound))
        << "the first start shows no window";
    ASSERT_NE(focused_window_name(environment), "Quirevane\n")
        << "the window has the focus before it is asked";

    const auto second = run_to_end({program_path().string()}, environment, 120);
    EXPECT_EQ(second.exit_code, 0) << second.standard_error;
    std::string text = wait_for_log(log, "Brought the window to the front for another start of the program");
    EXPECT_NE(text.find("Brought the window to the front for another start of the program"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Quirevane is already running with the data folder"), std::string::npos) << text;
    EXPECT_EQ(count_of(text, started_line), 1u) << "the second start opened its own window and bridge:\n"
                                                << text;
    EXPECT_TRUE(test_support::wait_until([&] { return focused_window_name(environment) == "Quirevane\n"; },
                                         program_bound))
        << "the focus is on: " << focused_window_name(environment);
    EXPECT_TRUE(fs::exists(working)) << "the second start removed the first one's scratch folder";
    EXPECT_TRUE(still_running(first.pid()));

    // A first program that cannot answer (stopped, as a stuck one would be).
    ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
    const auto stuck = run_to_end({program_path().string()}, environment, 120);
    ::kill(first.pid(), SIGCONT);
    EXPECT_EQ(stuck.exit_code, 1) << stuck.standard_error;
    const std::string no_answer = "did not bring its window to the front: no answer within 20 s";
    EXPECT_NE(stuck.standard_error.find(no_answer), std::string::npos) << stuck.standard_error;
    text = test_support::read_text(log);
    EXPECT_NE(text.find(no_answer), std::string::npos) << text;
    EXPECT_EQ(count_of(text, started_line), 1u) << text;
    EXPECT_TRUE(fs::exists(working));
    EXPECT_TRUE(still_running(first.pid()));
}

}  // namespace
}  // namespace quirevane::window_tests
