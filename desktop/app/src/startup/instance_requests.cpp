/*
 * Lets a second start of the program ask the running one to bring its window forward, over a Unix
 * socket in the data folder. The running side listens on a thread of its own, checks the peer's
 * user, reads one line, hands the request to the handler and sends one line back when the handler
 * reports its result. The asking side retries until the socket accepts, checks the peer in the
 * same way, sends its line and waits for the answer, all under one deadline. Both sides share the
 * line reader and writer, so limits and framing agree.
 */
#include "startup/instance_requests.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/owned_descriptor.hpp"
#include "infrastructure/logging.hpp"
#include "infrastructure/platform.hpp"

namespace quirevane {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The requests and answers are one line each: "present" or "present <startup id>", answered by
// "presented" or "failed <reason>".
constexpr std::string_view present_request = "present";
constexpr std::string_view presented_answer = "presented";
// The trailing space is part of the prefix: what follows it is the reason, which the asker cuts
// out and returns.
constexpr std::string_view failed_answer = "failed ";
constexpr std::size_t longest_line = 512;
// With "present " in front, the longest id makes a line of 264 bytes, well within longest_line.
constexpr std::size_t longest_startup_id = 256;
// How long the holder waits for the line of a peer that has connected.
constexpr std::chrono::seconds request_read_bound{5};
constexpr std::chrono::milliseconds connect_retry_pause{100};
constexpr int listen_backlog = 8;

std::string error_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

using common::OwnedDescriptor;

std::expected<OwnedDescriptor, std::string> open_folder(const fs::path& data_dir) {
    if (data_dir.empty()) return std::unexpected(std::string("there is no data folder"));
    // O_PATH gives a handle that serves as a base for the *at calls and the /proc path without
    // opening the folder for reading.
    OwnedDescriptor folder(::open(data_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return std::unexpected(fmt::format("cannot open the data folder {}: {}",
                                           infrastructure::platform::path_to_utf8(data_dir),
                                           error_text(errno)));
    return folder;
}

// The address of `name` in the opened folder, reached through the folder's descriptor so that a
// long folder path still fits the 108 bytes of a socket address.
sockaddr_un socket_address(const OwnedDescriptor& folder, std::string_view name) {
    // For descriptor 7 the path starts with "/proc/self/fd/7/". It is resolved when bind or
    // connect runs, so the folder must still be open then.
    const std::string path = fmt::format("/proc/self/fd/{}/{}", folder.get(), name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed structure supplies the
    // terminator.
    std::copy_n(path.data(), std::min(path.size(), sizeof address.sun_path - 1), address.sun_path);
    return address;
}

// Asks the kernel who is at the other end, so the peer cannot state a user of its own choosing. If
// the query fails, the peer counts as another user.
bool peer_is_this_user(const OwnedDescriptor& socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == ::geteuid();
}

// What desktops hand a program they start so that its window may take the focus: printable
// ASCII without spaces.
bool is_startup_id(std::string_view text) {
    return !text.empty() && text.size() <= longest_startup_id &&
           std::ranges::all_of(text, [](char c) { return c > ' ' && c < 0x7f; });
}

// The start-up id of a present request (empty when it names none); nothing for any other line.
std::optional<std::string> startup_id_of(std::string_view request) {
    if (request == present_request) return std::string();
    // The byte after the word must be a space, so "presenter" is refused. "present " with nothing
    // behind it passes here but fails below, because an empty id is not valid.
    if (!request.starts_with(present_request) || request.size() <= present_request.size() ||
        request[present_request.size()] != ' ')
        return std::nullopt;
    const auto id = request.substr(present_request.size() + 1);
    if (!is_startup_id(id)) return std::nullopt;
    return std::string(id);
}

enum class NoLine { TimedOut, Ended, Stopped };

// Reads one line (without its end) from a non-blocking socket by the deadline; `stop`, when
// given, ends the wait early. A line longer than longest_line counts as ended.
std::expected<std::string, NoLine> read_line(const OwnedDescriptor& socket, const OwnedDescriptor* stop,
                                             Clock::time_point deadline) {
    std::string line;
    for (;;) {
        // Rounded up so that a remainder of 0.4 ms waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::unexpected(NoLine::TimedOut);
        // poll() skips a negative descriptor and reports no events for it, so without `stop` the
        // second entry never ends the wait.
        pollfd waits[2] = {{socket.get(), POLLIN, 0}, {stop ? stop->get() : -1, POLLIN, 0}};
        const int ready = ::poll(waits, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return std::unexpected(NoLine::Ended);
        // A timeout and an interrupted wait both go round again, where the time left is measured
        // afresh; interruptions therefore do not extend the deadline.
        if (ready <= 0) continue;
        // Looked at before the socket, so shutting down wins even when data has arrived.
        if (waits[1].revents != 0) return std::unexpected(NoLine::Stopped);
        char buffer[longest_line];
        const ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) return std::unexpected(NoLine::Ended);
        line.append(buffer, static_cast<std::size_t>(got));
        // A line may arrive in several pieces, hence the growing string. Bytes after the line end
        // are dropped, as a connection carries one line each way.
        if (const auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
        if (line.size() > longest_line) return std::unexpected(NoLine::Ended);
    }
}

bool send_line(const OwnedDescriptor& socket, std::string_view text) {
    std::string line(text);
    // A reason may itself contain line ends; as spaces they cannot cut the answer short at the
    // reader.
    std::ranges::replace(line, '\n', ' ');
    line += '\n';
    // A partial send counts as failure and is not continued. MSG_NOSIGNAL turns a peer that has
    // gone into an error instead of a SIGPIPE that could end the program.
    return ::send(socket.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           static_cast<ssize_t>(line.size());
}

std::string seconds_text(std::chrono::milliseconds bound) {
    // Drops needless zeros: 1500 ms reads "1.5 s" and 2000 ms reads "2 s".
    return fmt::format("{:g} s", std::chrono::duration<double>(bound).count());
}

}  // namespace

// What the listener's thread works with. It lives on the heap because the thread keeps a plain
// pointer to it, which stays valid while ownership passes from listen() to the listener.
struct InstanceRequestListener::Running {
    OwnedDescriptor folder;
    OwnedDescriptor socket;
    // Nothing reads this counter back, so once written it stays readable and ends both the wait in
    // serve() and one in read_line().
    OwnedDescriptor stop = OwnedDescriptor(::eventfd(0, EFD_CLOEXEC));
    PresentHandler handler;
    std::thread thread;

    void serve() {
        for (;;) {
            pollfd waits[2] = {{socket.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (waits[1].revents != 0) return;
            OwnedDescriptor connection(
                ::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            // A failed accept, such as a peer that has already left, is skipped and the loop goes
            // on. Requests are read one at a time on this thread.
            if (connection) answer(std::move(connection));
        }
    }

    void answer(OwnedDescriptor connection) {
        auto log = infrastructure::log_target("quirevane::instance_requests");
        if (!peer_is_this_user(connection)) {
            log->warn("Refused a request from a process of another user");
            return;
        }
        const auto line = read_line(connection, &stop, Clock::now() + request_read_bound);
        // Timed out, ended or stopped: the connection closes without an answer. After a stop,
        // serve() sees the same signal at its next wait and returns.
        if (!line) return;
        auto startup_id = startup_id_of(*line);
        if (!startup_id) {
            send_line(connection, fmt::format("{}not a request this program answers", failed_answer));
            return;
        }
        // Shared so that the callback can be copied and called after answer() has returned; the
        // connection stays open as long as a copy of the callback exists.
        auto kept = std::make_shared<OwnedDescriptor>(std::move(connection));
        handler(std::move(*startup_id), [kept, log](std::expected<void, std::string> presented) {
            if (presented) {
                log->info("Brought the window to the front for another start of the program");
                send_line(*kept, presented_answer);
            } else {
                log->warn("Could not bring the window to the front for another start: {}", presented.error());
                send_line(*kept, fmt::format("{}{}", failed_answer, presented.error()));
            }
        });
    }
};

InstanceRequestListener::InstanceRequestListener(std::unique_ptr<Running> running)
    : running_(std::move(running)) {}

// Signals the thread, waits for it and then removes the socket's name. The join must come before
// the members go, since the thread uses them. It also waits for a handler call in progress, so the
// handler must not wait for the thread that destroys the listener.
InstanceRequestListener::~InstanceRequestListener() {
    const std::uint64_t one = 1;
    (void)!::write(running_->stop.get(), &one, sizeof one);
    running_->thread.join();
    ::unlinkat(running_->folder.get(), kInstanceSocketFileName, 0);
}

std::expected<std::unique_ptr<InstanceRequestListener>, std::string> InstanceRequestListener::listen(
    const fs::path& data_dir, PresentHandler handler) {
    // The failing returns below all come before the thread starts, so dropping this value there
    // leaves nothing to join.
    auto running = std::make_unique<Running>();
    running->handler = std::move(handler);
    auto folder = open_folder(data_dir);
    if (!folder) return std::unexpected(std::move(folder.error()));
    running->folder = std::move(*folder);
    running->socket = OwnedDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!running->socket || !running->stop)
        return std::unexpected(fmt::format("cannot make a socket: {}", error_text(errno)));

    // Bound under a name of its own and made 0600 before it listens, then renamed into place: it
    // is never reachable with wider rights, and a socket an earlier run left is replaced at once.
    const int folder_descriptor = running->folder.get();
    // The process id keeps two programs from binding the same temporary name; the unlink clears
    // one left by an earlier process with the same id, which would make bind fail.
    const std::string bound_name = fmt::format("{}.{}", kInstanceSocketFileName, ::getpid());
    ::unlinkat(folder_descriptor, bound_name.c_str(), 0);
    const sockaddr_un address = socket_address(running->folder, bound_name);
    if (::bind(running->socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(
            fmt::format("cannot make the socket {}: {}", kInstanceSocketFileName, error_text(errno)));
    if (::fchmodat(folder_descriptor, bound_name.c_str(), 0600, 0) != 0 ||
        ::listen(running->socket.get(), listen_backlog) != 0 ||
        ::renameat(folder_descriptor, bound_name.c_str(), folder_descriptor, kInstanceSocketFileName) != 0) {
        // Kept before the unlink, which may change errno, so that the message names the step that
        // failed.
        const int error = errno;
        ::unlinkat(folder_descriptor, bound_name.c_str(), 0);
        return std::unexpected(
            fmt::format("cannot listen on the socket {}: {}", kInstanceSocketFileName, error_text(error)));
    }
    // Started last, when the handler, socket and stop signal are all in place, because serve()
    // uses them at once.
    running->thread = std::thread([serving = running.get()] { serving->serve(); });
    return std::unique_ptr<InstanceRequestListener>(new InstanceRequestListener(std::move(running)));
}

std::expected<void, std::string> ask_to_present(const fs::path& data_dir, std::string_view startup_id,
                                                std::chrono::milliseconds bound) {
    // One deadline covers connecting and waiting for the answer, so time spent on retries shortens
    // the wait for the reply.
    const auto deadline = Clock::now() + bound;
    const auto no_answer = [&] {
        return std::unexpected(fmt::format("no answer within {}", seconds_text(bound)));
    };
    auto folder = open_folder(data_dir);
    if (!folder) return std::unexpected(std::move(folder.error()));
    const sockaddr_un address = socket_address(*folder, kInstanceSocketFileName);
    OwnedDescriptor connection;
    for (;;) {
        // A fresh socket for each try, as the state of one whose connect has failed is not
        // specified.
        connection = OwnedDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!connection) return std::unexpected(fmt::format("cannot make a socket: {}", error_text(errno)));
        if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        const int error = errno;
        // No socket yet or one an earlier run left (the holder is still starting), or a full
        // queue: worth another try.
        if (error != ENOENT && error != ECONNREFUSED && error != EAGAIN)
            return std::unexpected(fmt::format("cannot reach it: {}", error_text(error)));
        // Gives up when the next pause would reach the deadline. With a bound of 250 ms, tries
        // fall at about 0, 100 and 200 ms, and the third failure returns.
        if (Clock::now() + connect_retry_pause >= deadline) return no_answer();
        std::this_thread::sleep_for(connect_retry_pause);
    }
    // Checked before sending, so the start-up id does not reach a process of another user that
    // sits behind the socket.
    if (!peer_is_this_user(connection)) return std::unexpected(std::string("it is run by another user"));

    // An id this program would refuse is left out rather than failing the request.
    const std::string request = is_startup_id(startup_id) ? fmt::format("{} {}", present_request, startup_id)
                                                          : std::string(present_request);
    if (!send_line(connection, request))
        return std::unexpected(fmt::format("cannot send the request: {}", error_text(errno)));
    const auto answer = read_line(connection, nullptr, deadline);
    if (!answer) {
        if (answer.error() == NoLine::TimedOut) return no_answer();
        // Covers a holder that shut down or gave up on the request, and also a read error or an
        // overlong answer.
        return std::unexpected(std::string("it closed the connection without answering"));
    }
    if (*answer == presented_answer) return {};
    // "failed no window" comes back to the caller as "no window".
    if (answer->starts_with(failed_answer)) return std::unexpected(answer->substr(failed_answer.size()));
    return std::unexpected(std::string("it gave an answer this program does not know"));
}

}  // namespace quirevane
