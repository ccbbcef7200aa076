/*
 * Draws an SVG picture as a PNG in a child process, so that a picture that crashes or never ends
 * takes down the child and not the program. draw_svg_as_png finds the drawer, waits for one of a
 * few slots and calls run_drawer, which hands over the picture as standard input and the canvas
 * size as arguments. wait_bounded limits the child's time, and its output is read only after it
 * exits with status 0; failures come back as a text. svg_drawing_canvas works out a canvas size on
 * its own, without starting anything.
 */
#include "engine/svg_drawing.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <semaphore>
#include <thread>

#include "common/owned_descriptor.hpp"

extern char** environ;

namespace converter_core {
namespace {

constexpr std::string_view drawer_name = "quirevane-svg-draw";
// 64 MiB; read_drawing checks the size against it before it allocates.
constexpr std::size_t max_png_bytes = std::size_t{64} << 20;
// Bounds the children running at the same time, across the threads of the program; a fifth caller
// waits.
constexpr std::ptrdiff_t drawings_at_once = 4;

using quirevane::common::OwnedDescriptor;

// Ties the actions to a scope, so that each early return of run_drawer frees them. Copying is
// barred because two owners would destroy the same actions.
struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// The drawer beside the running program (build/bin, an installed version's folder), or in the
// bin folder beside that of a test, benchmark or fuzz target of a build.
std::optional<std::filesystem::path> find_drawer() {
    // A program at build/bin/x finds the drawer in build/bin, and a test at build/tests/t finds it
    // through the second candidate, build/bin again.
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    const std::filesystem::path folder = executable.parent_path();
    for (const std::filesystem::path& candidate :
         {folder / drawer_name, folder.parent_path() / "bin" / drawer_name}) {
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

const std::optional<std::filesystem::path>& drawer() {
    // Searched for once and kept, a failure included: a drawer put in place later is found only
    // after a restart.
    static const std::optional<std::filesystem::path> found = find_drawer();
    return found;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A write may take only part of the bytes, so the rest is offered again.
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// The bytes the child wrote; the caller checks that they are a PNG that decodes.
std::expected<std::vector<std::uint8_t>, std::string> read_drawing(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_size <= 0 ||
        static_cast<std::size_t>(status.st_size) > max_png_bytes)
        return std::unexpected(std::string("the drawing child wrote nothing readable"));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Read from explicit offsets because the child's standard output shares this descriptor's
        // file position, which its writes have left at the end.
        const ssize_t count = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (count <= 0) return std::unexpected(std::string("the drawing child wrote nothing readable"));
        done += static_cast<std::size_t>(count);
    }
    return bytes;
}

// Whether the child ended before the deadline, watched through a process descriptor, or where
// the system has none by asking every few milliseconds; its wait status in `status`.
bool ended_before(pid_t child, std::chrono::steady_clock::time_point deadline, int& status) {
    // Without system support the call gives -1, which selects the sleeping branch below.
    const OwnedDescriptor watch(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    for (;;) {
        // Asked before the clock is looked at, so that a child that ended right at the deadline
        // still counts as finished. Success also reaps the child.
        if (::waitpid(child, &status, WNOHANG) == child) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a millisecond rounds down to 0 and ends the wait; poll thus never gets a
        // negative timeout, which would wait without limit.
        if (left.count() <= 0) return false;
        if (watch.get() >= 0) {
            pollfd ready{watch.get(), POLLIN, 0};
            // The descriptor becomes readable when the child ends. A signal that interrupts poll
            // only leads to another round with the remaining time.
            if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
    }
}

// Waits for the child until the wall-clock bound; kills it when the bound runs out. The wait
// status, or nothing when the child could not be waited for.
std::optional<int> wait_bounded(pid_t child, bool& killed) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(svg_drawing_wall_seconds);
    int status = 0;
    // The child has been reaped at this point, so its pid must not be waited for or signalled
    // again.
    if (ended_before(child, deadline, status)) return status;
    ::kill(child, SIGKILL);
    killed = true;
    // A killed child stays a zombie until it is waited for; the wait is repeated when a signal
    // interrupts it.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    return status;
}

std::string exit_reason(int status, bool killed) {
    // Comes first because a child killed by wait_bounded also shows SIGKILL, which the next branch
    // puts down to CPU time.
    if (killed)
        return fmt::format("the picture did not finish drawing within {} seconds", svg_drawing_wall_seconds);
    if (WIFSIGNALED(status)) {
        // The system sends SIGXCPU at the soft CPU limit and SIGKILL at the hard one.
        if (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)
            return fmt::format("the picture did not finish drawing within {} seconds of CPU time",
                               svg_drawing_cpu_seconds);
        return fmt::format("the drawing child ended by signal {} (out of its {} MiB of memory, or a fault)",
                           WTERMSIG(status), svg_drawing_memory_bytes >> 20);
    }
    // 3 and 4 are exit codes agreed with the drawer, so they must change on both sides together.
    switch (WEXITSTATUS(status)) {
        case 3:
            return "librsvg could not load the picture";
        case 4:
            return "the picture draws nothing";
        default:
            return fmt::format("the picture could not be drawn (status {})", WEXITSTATUS(status));
    }
}

std::expected<std::vector<std::uint8_t>, std::string> run_drawer(const std::filesystem::path& program,
                                                                 std::string_view svg, CanvasSize canvas) {
    // Memory files rather than pipes: the whole picture is written before the child starts and the
    // drawing read after it ends, so neither side can block on a full pipe. MFD_CLOEXEC keeps them
    // out of children that other threads start meanwhile.
    const OwnedDescriptor input(::memfd_create("svg-picture", MFD_CLOEXEC));
    const OwnedDescriptor output(::memfd_create("svg-drawing", MFD_CLOEXEC));
    if (input.get() < 0 || output.get() < 0 || !write_all(input.get(), svg) ||
        ::lseek(input.get(), 0, SEEK_SET) != 0)
        return std::unexpected(std::string("the picture could not be handed to the drawing child"));

    // The actions run in this order in the child. The copies at 0 and 1 lose the close-on-exec
    // flag and share the file position, hence the rewind above; closing from 3 upwards must come
    // after the copies are made.
    FileActions files;
    posix_spawn_file_actions_adddup2(&files.actions, input.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&files.actions, output.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1);
    // The child starts with no signal blocked and every signal at its default, whatever the
    // program's threads block or ignore.
    SpawnAttributes attributes;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    posix_spawnattr_setsigdefault(&attributes.attributes, &all);
    // Without these flags the mask and the default set given above would be ignored.
    posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string width = std::to_string(canvas.width);
    const std::string height = std::to_string(canvas.height);
    std::string path = program.string();
    // The pointers lead into `path`, `width` and `height`, which must live until posix_spawn
    // returns.
    char* arguments[] = {path.data(), const_cast<char*>(width.c_str()), const_cast<char*>(height.c_str()),
                         nullptr};
    pid_t child = 0;
    // posix_spawn returns the error number itself and does not report it through errno.
    if (const int error =
            posix_spawn(&child, path.c_str(), &files.actions, &attributes.attributes, arguments, environ);
        error != 0)
        return std::unexpected(
            fmt::format("the drawing child could not be started: {}", std::strerror(error)));
    bool killed = false;
    const std::optional<int> status = wait_bounded(child, killed);
    if (!status) return std::unexpected(std::string("the drawing child could not be waited for"));
    if (killed || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return std::unexpected(exit_reason(*status, killed));
    return read_drawing(output.get());
}

}  // namespace

CanvasSize svg_drawing_canvas(const PictureSize& own_size) {
    // Twice the picture's own size, where the limits allow it: 300 x 150 gives 600 x 300. A
    // negative side counts as 0 and ends up as one pixel.
    const double width = std::max(own_size.width, 0.0) * 2;
    const double height = std::max(own_size.height, 0.0) * 2;
    double scale = 1;
    const double long_side = std::max(width, height);
    if (long_side > static_cast<double>(svg_drawing_max_side))
        scale = static_cast<double>(svg_drawing_max_side) / long_side;
    const double pixels = width * scale * height * scale;
    // The square root is needed because the scale applies to both sides: four times too many
    // pixels halve each side.
    if (pixels > static_cast<double>(svg_drawing_max_pixels))
        scale *= std::sqrt(static_cast<double>(svg_drawing_max_pixels) / pixels);
    const auto side = [&](double length) {
        // Rounded down, so that rounding does not push the area over the limit; at least 1, as a
        // very thin picture would otherwise lose a side.
        return std::clamp(static_cast<long>(std::floor(length * scale)), 1L, svg_drawing_max_side);
    };
    return {side(width), side(height)};
}

std::expected<std::vector<std::uint8_t>, std::string> draw_svg_as_png(std::string_view svg,
                                                                      CanvasSize canvas) {
    const std::optional<std::filesystem::path>& program = drawer();
    if (!program)
        return std::unexpected(
            fmt::format("the drawing child {} is not installed beside the program", drawer_name));
    // Shared by all callers. Slot gives its place back when the function is left, also by an
    // exception, and so only after run_drawer is done with its child.
    static std::counting_semaphore<drawings_at_once> slots(drawings_at_once);
    struct Slot {
        Slot() { slots.acquire(); }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() { slots.release(); }
    } slot;
    return run_drawer(*program, svg, canvas);
}

}  // namespace converter_core
