// How long drawing processes live: one that died or stopped while it waited loses no picture,
// one killed, terminated or stopped while it draws (the first of a program too) has the picture
// tried once more on a fresh one, the program's exit ends and reaps those still drawing, and one
// whose program went away ends by itself even in the middle of a picture.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_processes.hpp"
#include "engine/svg/drawing.hpp"
#include "engine/svg/drawing_process.hpp"
#include "engine/svg/drawing_protocol.hpp"
#include "svg_drawn_png.hpp"
#include "wait_until.hpp"

extern char** environ;

namespace converter_core {
namespace {

using namespace std::chrono_literals;

const std::string square =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect width=\"8\" height=\"8\" "
    "fill=\"teal\"/></svg>";
// Turbulence of endless octaves draws until the CPU bound of a picture ends it.
const std::string endless =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"30\"><filter id=\"t\"><feTurbulence "
    "baseFrequency=\"0.001\" numOctaves=\"100000\"/></filter><rect width=\"60\" height=\"30\" "
    "filter=\"url(#t)\"/></svg>";

using Child = testing::ChildProcess;
using Drawn = std::optional<std::expected<std::vector<std::uint8_t>, std::string>>;

// The drawing processes among the test's children: only they are ended from outside here.
std::vector<Child> children() {
    std::vector<Child> drawers;
    for (Child& child : testing::child_processes()) {
        if (child.name.starts_with("quirevane-svg")) drawers.push_back(std::move(child));
    }
    return drawers;
}

// Waits, for a generous while, until `done` holds.
template <typename Condition>
bool eventually(Condition done) {
    return quirevane::test_support::wait_until(done, 60s);
}

// The ways a drawing process is ended or stopped from outside, and the state it is then in.
struct Death {
    std::string name;
    int signal;
    char state;  // 'Z' once it ended, 'T' once it stopped
};

const std::vector<Death> deaths = {
    {"killed", SIGKILL, 'Z'},
    {"terminated", SIGTERM, 'Z'},
    {"stopped", SIGSTOP, 'T'},
};

bool all_in_state(const std::vector<pid_t>& pids, char state) {
    for (const Child& child : children()) {
        if (std::find(pids.begin(), pids.end(), child.pid) != pids.end() && child.state != state)
            return false;
    }
    return true;
}

bool is_busy(pid_t pid) {
    for (const Child& child : children())
        if (child.pid == pid && child.state == 'R') return true;
    return false;
}

TEST(SvgDrawingLifetime, AProcessEndedOrStoppedWhileItWaitedLosesNoPicture) {
    for (const Death& death : deaths) {
        SCOPED_TRACE(death.name);
        ASSERT_TRUE(quirevane::test_support::svg_drawn_png(square, {16, 16}).has_value());
        std::vector<pid_t> waiting;
        for (const Child& child : children()) waiting.push_back(child.pid);
        ASSERT_FALSE(waiting.empty());
        for (pid_t pid : waiting) ::kill(pid, death.signal);
        ASSERT_TRUE(eventually([&] { return all_in_state(waiting, death.state); }));

        const std::size_t started = drawing_processes_started();
        const auto drawn = quirevane::test_support::svg_drawn_png(square, {16, 16});
        EXPECT_TRUE(drawn.has_value()) << drawn.error();
        // A fresh one drew it (a drawing still busy on a thread of an earlier test starts its own).
        EXPECT_GE(drawing_processes_started(), started + 1);
        // The dead and stopped ones are ended and reaped: those waiting when they were passed over,
        // one still busy with a picture by its own drawing.
        EXPECT_TRUE(eventually([&] {
            for (const Child& child : children()) {
                const bool ended_here = std::find(waiting.begin(), waiting.end(), child.pid) != waiting.end();
                if (ended_here && (child.state == 'Z' || child.state == 'T')) return false;
            }
            return true;
        }));
    }
}

// A process handed a picture and ended or stopped from outside while it draws: the picture is
// tried once more on a fresh process, which meets the picture's own fault (here its CPU bound),
// and that fault is not tried again.
TEST(SvgDrawingLifetime, APictureWhoseProcessWasEndedFromOutsideIsTriedOnceMoreOnAFreshOne) {
    for (const Death& death : deaths) {
        SCOPED_TRACE(death.name);
        ASSERT_TRUE(quirevane::test_support::svg_drawn_png(square, {16, 16}).has_value());
        const std::vector<Child> before = children();
        ASSERT_EQ(before.size(), 1U);
        const std::size_t started = drawing_processes_started();

        Drawn drawn;
        std::thread drawing([&] { drawn = quirevane::test_support::svg_drawn_png(endless, {120, 60}); });
        const bool busy = eventually([&] { return is_busy(before.front().pid); });
        if (busy) ::kill(before.front().pid, death.signal);
        drawing.join();
        ASSERT_TRUE(busy);
        ASSERT_TRUE(drawn.has_value());
        ASSERT_FALSE(drawn->has_value());
        EXPECT_EQ(drawn->error().find("signal"), std::string::npos) << drawn->error();
        EXPECT_NE(drawn->error().find("did not finish drawing"), std::string::npos) << drawn->error();
        EXPECT_EQ(drawing_processes_started(), started + 1);
    }
}

// The first drawing process of a program killed while it draws the program's first picture: that
// picture, too, is tried once more.
TEST(SvgDrawingLifetime, TheFirstProcessOfAFreshProgramKilledLosesNoPicture) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Drawn drawn;
            std::thread drawing([&] { drawn = quirevane::test_support::svg_drawn_png(endless, {120, 60}); });
            pid_t first = -1;
            const bool busy = eventually([&] {
                const auto now = children();
                if (now.empty() || now.front().state != 'R') return false;
                first = now.front().pid;
                return true;
            });
            if (busy) ::kill(first, SIGKILL);
            drawing.join();
            const bool retried = drawn && !drawn->has_value() &&
                                 drawn->error().find("did not finish drawing") != std::string::npos;
            std::_Exit(busy && retried && drawing_processes_started() == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SvgDrawingLifetime, TheProgramsExitEndsAndReapsTheProcessesStillDrawing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool busy_failed = false;
            std::thread busy([&] {
                busy_failed = !quirevane::test_support::svg_drawn_png(endless, {120, 60}).has_value();
            });
            const bool drawing = eventually([] {
                const auto now = children();
                return !now.empty() && now.front().state == 'R';
            });
            end_drawing_processes();
            const bool none_left = children().empty();
            busy.join();
            const bool failed = busy_failed;
            const bool none_started =
                !quirevane::test_support::svg_drawn_png(square, {16, 16}).has_value() && children().empty();
            std::_Exit(drawing && none_left && failed && none_started ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SvgDrawingLifetime, AProcessWhoseProgramWentAwayEndsInTheMiddleOfAPicture) {
    const std::filesystem::path drawer =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" /
        "quirevane-svg-draw";
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&files, ends[1], STDOUT_FILENO);
    std::string path = drawer.string();
    char* arguments[] = {path.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), &files, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&files);
    ::close(ends[1]);

    const DrawingRequest request{120, 60, static_cast<std::uint32_t>(endless.size())};
    ASSERT_EQ(::send(ends[0], &request, sizeof request, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof request));
    ASSERT_EQ(::send(ends[0], endless.data(), endless.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(endless.size()));
    ASSERT_TRUE(eventually([&] {
        for (const Child& child : children())
            if (child.pid == pid && child.state == 'R') return true;
        return false;
    }));
    ::close(ends[0]);

    // It ends by itself, with success, long before the CPU bound of the picture would end it.
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace converter_core
