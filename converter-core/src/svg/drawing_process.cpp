#include "engine/svg/drawing_process.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <unordered_set>
#include <utility>

#include "engine/svg/drawing.hpp"
#include "engine/svg/drawing_bounds.hpp"
#include "engine/svg/drawing_protocol.hpp"

extern char** environ;

namespace converter_core {
namespace {

using quirevane::common::OwnedDescriptor;
using Clock = std::chrono::steady_clock;

// A process that has held more than this resident (for a large picture, whose heap it keeps for
// the next) is ended right after the picture that grew it, so that every picture has about the
// whole memory bound to itself and no idle process holds that heap. Its
// address space says less: the drawing threads' heaps reserve much of it once and reuse it.
constexpr std::size_t retired_above_bytes = svg_drawing_memory_bytes / 4;

std::atomic<std::size_t> processes_started{0};

// The processes started and not yet reaped; once the program ends them, no other is started.
struct LiveProcesses {
    std::mutex mutex;
    std::unordered_set<pid_t> pids;
    bool ended = false;
};

LiveProcesses& live_processes() {
    static LiveProcesses* live = new LiveProcesses();  // outlives every thread still drawing at exit
    return *live;
}

// Kills and reaps the process; its wait status, or nothing when it was not one of the live ones
// (the program's end reaped it already) or could not be waited for.
std::optional<int> killed_and_reaped(LiveProcesses& live, pid_t pid) {
    if (!live.pids.erase(pid)) return std::nullopt;
    ::kill(pid, SIGKILL);
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (reaped < 0) return std::nullopt;
    return status;
}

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

// The state of a process and the CPU time it has used, in clock ticks, from /proc/<pid>/stat.
struct ProcessProgress {
    char state = '?';
    unsigned long long cpu_ticks = 0;
};

std::optional<ProcessProgress> process_progress(pid_t pid) {
    std::ifstream stat_file(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold blanks: the fields are read after its closing one.
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(name_end + 1));
    ProcessProgress progress;
    std::string skipped;
    fields >> progress.state;
    for (int field = 4; field <= 13; ++field) fields >> skipped;
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!(fields >> user >> system)) return std::nullopt;
    progress.cpu_ticks = user + system;
    return progress;
}

bool is_stopped(char state) {
    return state == 'T' || state == 't';
}

// Watches a process busy with a picture: it stalls when it is stopped, or when it has used no CPU
// time for svg_drawing_stall_seconds. A process that draws uses CPU time however busy the
// machine is, so wall time never ends a picture that is being drawn.
class StallWatch {
public:
    explicit StallWatch(pid_t pid) : pid_(pid), last_change_(Clock::now()) {}

    bool stalled() {
        const std::optional<ProcessProgress> progress = process_progress(pid_);
        if (!progress) return false;  // it ended: its socket says so
        if (is_stopped(progress->state)) return true;
        if (progress->cpu_ticks != cpu_ticks_) {
            cpu_ticks_ = progress->cpu_ticks;
            last_change_ = Clock::now();
            return false;
        }
        return Clock::now() - last_change_ > std::chrono::seconds(svg_drawing_stall_seconds);
    }

private:
    pid_t pid_;
    unsigned long long cpu_ticks_ = 0;
    Clock::time_point last_change_;
};

enum class Transfer { done, stalled, closed };

// Waits until the socket is ready for `events`, looking at the process each second.
Transfer wait_ready(int fd, short events, StallWatch& watch) {
    for (;;) {
        pollfd ready{fd, events, 0};
        const int count = ::poll(&ready, 1, 1000);
        if (count > 0) return Transfer::done;
        if (count < 0 && errno != EINTR) return Transfer::closed;
        if (count == 0 && watch.stalled()) return Transfer::stalled;
    }
}

// Moves `length` bytes by `move(offset, left)` (a send or a receive), waiting for the socket to
// be ready for `events` whenever it would block.
template <typename Move>
Transfer transfer(int fd, short events, std::size_t length, StallWatch& watch, Move move) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t count = move(done, length - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
        } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (const Transfer waited = wait_ready(fd, events, watch); waited != Transfer::done)
                return waited;
        } else {
            return Transfer::closed;
        }
    }
    return Transfer::done;
}

Transfer send_all(int fd, const void* from, std::size_t length, StallWatch& watch) {
    const auto* bytes = static_cast<const char*>(from);
    return transfer(fd, POLLOUT, length, watch, [&](std::size_t offset, std::size_t left) {
        return ::send(fd, bytes + offset, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    });
}

Transfer receive_all(int fd, void* into, std::size_t length, StallWatch& watch) {
    auto* bytes = static_cast<char*>(into);
    return transfer(fd, POLLIN, length, watch, [&](std::size_t offset, std::size_t left) {
        return ::recv(fd, bytes + offset, left, MSG_DONTWAIT);
    });
}

// Whether the picture being drawn ended the process: it ran out of CPU time, or out of memory
// and faulted or aborted, or the process gave up on it. Any other signal came from outside.
bool ended_by_the_picture(int status) {
    if (!WIFSIGNALED(status)) return true;
    switch (WTERMSIG(status)) {
        case SIGXCPU:
        case SIGSEGV:
        case SIGABRT:
        case SIGBUS:
        case SIGTRAP:
        case SIGILL:
        case SIGFPE:
        case SIGSYS:
            return true;
        default:
            return false;
    }
}

std::string signal_reason(int status) {
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return fmt::format("the picture did not finish drawing within {} seconds of CPU time",
                           svg_drawing_cpu_seconds);
    if (WIFSIGNALED(status) && ended_by_the_picture(status))
        return fmt::format("the drawing process ended by signal {} (out of its {} MiB of memory, or a fault)",
                           WTERMSIG(status), svg_drawing_memory_bytes >> 20);
    if (WIFSIGNALED(status))
        return fmt::format("the drawing process was ended from outside by signal {}", WTERMSIG(status));
    return fmt::format("the drawing process ended during the picture (status {})", WEXITSTATUS(status));
}

std::string status_reason(DrawingStatus status) {
    switch (status) {
        case DrawingStatus::not_loaded:
            return "librsvg could not load the picture";
        case DrawingStatus::draws_nothing:
            return "the picture draws nothing";
        default:
            return fmt::format("the picture could not be drawn (status {})",
                               static_cast<std::uint32_t>(status));
    }
}

}  // namespace

std::size_t drawing_processes_started() {
    return processes_started.load();
}

std::expected<DrawingProcess, std::string> DrawingProcess::start(const std::filesystem::path& program) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return std::unexpected(
            fmt::format("the drawing process could not be given its socket: {}", std::strerror(errno)));
    OwnedDescriptor ours(ends[0]);
    const OwnedDescriptor theirs(ends[1]);

    // The process reads its pictures from and writes its drawings to the socket, and has no
    // other descriptor of the program.
    FileActions files;
    posix_spawn_file_actions_adddup2(&files.actions, theirs.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&files.actions, theirs.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1);
    // It starts with no signal blocked and every signal at its default, whatever the program's
    // threads block or ignore.
    SpawnAttributes attributes;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    posix_spawnattr_setsigdefault(&attributes.attributes, &all);
    posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string path = program.string();
    char* arguments[] = {path.data(), nullptr};
    pid_t pid = 0;
    LiveProcesses& live = live_processes();
    std::lock_guard lock(live.mutex);
    if (live.ended) return std::unexpected(std::string("the program is ending"));
    if (const int error =
            posix_spawn(&pid, path.c_str(), &files.actions, &attributes.attributes, arguments, environ);
        error != 0)
        return std::unexpected(
            fmt::format("the drawing process could not be started: {}", std::strerror(error)));
    live.pids.insert(pid);
    ++processes_started;
    return DrawingProcess(pid, std::move(ours));
}

DrawingProcess::DrawingProcess(pid_t pid, OwnedDescriptor channel)
    : pid_(pid), channel_(std::move(channel)) {}

DrawingProcess::DrawingProcess(DrawingProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      channel_(std::move(other.channel_)),
      usable_(other.usable_),
      ended_from_outside_(other.ended_from_outside_) {}

DrawingProcess& DrawingProcess::operator=(DrawingProcess&& other) noexcept {
    std::swap(pid_, other.pid_);
    std::swap(channel_, other.channel_);
    std::swap(usable_, other.usable_);
    std::swap(ended_from_outside_, other.ended_from_outside_);
    return *this;
}

DrawingProcess::~DrawingProcess() {
    if (pid_ > 0) end_with_reason(Ending::asked);
}

// Kills the process (a dead one keeps the status it died with) and reaps it; the reason it
// ended, for the picture it was drawing.
DrawingFailure DrawingProcess::end_with_reason(Ending ending) {
    usable_ = false;
    channel_ = OwnedDescriptor();
    if (pid_ <= 0) return {"the drawing process had already ended", false};
    LiveProcesses& live = live_processes();
    std::optional<int> status;
    bool program_ending = false;
    {
        std::lock_guard lock(live.mutex);
        program_ending = live.ended;
        status = killed_and_reaped(live, pid_);
    }
    pid_ = -1;
    if (program_ending) return {"the program is ending", false};
    if (ending == Ending::stalled) {
        ended_from_outside_ = true;
        return {fmt::format("the drawing process was stopped, or used no CPU time for {} seconds",
                            svg_drawing_stall_seconds),
                false};
    }
    if (!status) return {"the drawing process could not be waited for", false};
    // Killed here only after it closed its socket, so the status is that of its own end.
    const bool by_the_picture = ended_by_the_picture(*status);
    ended_from_outside_ = ending == Ending::closed && !by_the_picture;
    return {signal_reason(*status), by_the_picture};
}

bool DrawingProcess::waiting() {
    if (!usable_) return false;
    pollfd ready{channel_.get(), POLLIN | POLLRDHUP, 0};
    if (::poll(&ready, 1, 0) == 0) return true;
    end_with_reason(Ending::asked);
    return false;
}

void end_drawing_processes() {
    LiveProcesses& live = live_processes();
    std::lock_guard lock(live.mutex);
    live.ended = true;
    while (!live.pids.empty()) killed_and_reaped(live, *live.pids.begin());
}

std::expected<SvgDrawing, DrawingFailure> DrawingProcess::draw(std::string_view svg, CanvasSize canvas,
                                                               std::uint32_t budget_microseconds) {
    ended_from_outside_ = false;
    if (!usable_) return std::unexpected(DrawingFailure{"the drawing process had already ended", false});
    const auto refused = [](std::string reason) {
        return std::unexpected(DrawingFailure{std::move(reason), true});
    };
    if (svg.size() > svg_drawing_max_svg_bytes)
        return refused(fmt::format("the picture is over {} MiB", svg_drawing_max_svg_bytes >> 20));
    StallWatch watch(pid_);
    const int fd = channel_.get();
    const DrawingRequest request{static_cast<std::uint32_t>(canvas.width),
                                 static_cast<std::uint32_t>(canvas.height),
                                 static_cast<std::uint32_t>(svg.size()), budget_microseconds};
    DrawingReply reply{};
    Transfer sent = send_all(fd, &request, sizeof request, watch);
    if (sent == Transfer::done) sent = send_all(fd, svg.data(), svg.size(), watch);
    const Transfer answered = sent == Transfer::done ? receive_all(fd, &reply, sizeof reply, watch) : sent;
    const auto ending = [](Transfer transfer) {
        return transfer == Transfer::stalled ? Ending::stalled : Ending::closed;
    };
    if (answered != Transfer::done) return std::unexpected(end_with_reason(ending(answered)));
    if (reply.png_bytes > svg_drawing_max_png_bytes) {
        end_with_reason(Ending::asked);
        return refused(fmt::format("the drawing is over {} MiB", svg_drawing_max_png_bytes >> 20));
    }
    std::vector<std::uint8_t> png(reply.png_bytes);
    if (const Transfer received = receive_all(fd, png.data(), png.size(), watch); received != Transfer::done)
        return std::unexpected(end_with_reason(ending(received)));
    if (reply.peak_resident_bytes > retired_above_bytes) end_with_reason(Ending::asked);
    const auto status = static_cast<DrawingStatus>(reply.status);
    const double cpu_seconds = static_cast<double>(reply.cpu_microseconds) / 1e6;
    if (status == DrawingStatus::kept) return SvgDrawing{cpu_seconds, {}};
    if (status != DrawingStatus::drawn) return refused(status_reason(status));
    if (png.empty()) return refused("the drawing process wrote nothing readable");
    return SvgDrawing{cpu_seconds, std::move(png)};
}

}  // namespace converter_core
