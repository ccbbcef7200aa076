#include "startup/instance_requests.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "scratch_folder.hpp"
#include "wait_until.hpp"

namespace quirevane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The answer bound of a case that gets its answer; cases that never get one wait a short bound,
// since no speed of the machine changes their outcome.
constexpr auto answered_bound = 30s;
constexpr auto unanswered_bound = 1s;

// What the holder's handler was asked, and how it answers.
struct Holder {
    enum class Answers { Yes, WithError, Never };
    Answers answers = Answers::Yes;
    std::mutex lock;
    std::vector<std::string> startup_ids;
    std::vector<PresentAnswer> unanswered;

    PresentHandler handler() {
        return [this](std::string startup_id, PresentAnswer answer) {
            std::scoped_lock held(lock);
            startup_ids.push_back(std::move(startup_id));
            if (answers == Answers::Yes) answer({});
            if (answers == Answers::WithError) answer(std::unexpected(std::string("window not found: main")));
            if (answers == Answers::Never) unanswered.push_back(std::move(answer));
        };
    }
    std::vector<std::string> asked() {
        std::scoped_lock held(lock);
        return startup_ids;
    }
};

int connect_to(const fs::path& socket_path) {
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    if (::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(peer);
        return -1;
    }
    return peer;
}

// Sends `request` as any local peer could, ends its side, and gives what came back before the
// holder closed the connection.
std::string exchange(const fs::path& socket_path, std::string_view request) {
    const int peer = connect_to(socket_path);
    if (peer < 0) return "<cannot connect>";
    (void)!::send(peer, request.data(), request.size(), MSG_NOSIGNAL);
    ::shutdown(peer, SHUT_WR);
    std::string answer;
    pollfd readable{peer, POLLIN, 0};
    char buffer[256];
    ssize_t got = 0;
    while (::poll(&readable, 1, 30'000) == 1 && (got = ::recv(peer, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<std::size_t>(got));
    // A holder that closes with the peer's bytes unread resets the connection: an end as well.
    const bool ended = got == 0 || (got < 0 && errno == ECONNRESET);
    ::close(peer);
    return ended ? answer : "<no end within 30 s>";
}

TEST(InstanceRequests, TheHolderAnswersOnlyAPresentRequest) {
    struct Case {
        std::string name;
        std::string request;
        std::vector<std::string> asked;
        std::string answer;
    };
    const std::string refused = "failed not a request this program answers\n";
    const Case cases[] = {
        {"plain", "present\n", {""}, "presented\n"},
        {"with a start-up id",
         "present launcher-1234_TIME56789\n",
         {"launcher-1234_TIME56789"},
         "presented\n"},
        {"another word", "quit\n", {}, refused},
        {"a word that begins like it", "presently\n", {}, refused},
        {"an id with a space", "present a b\n", {}, refused},
        {"an id with a control character", "present a\x1b[2Jb\n", {}, refused},
        {"an empty id", "present \n", {}, refused},
        {"an id too long", "present " + std::string(300, 'x') + "\n", {}, refused},
        {"no line end", "present", {}, ""},
        {"a line longer than any request", std::string(2000, 'p'), {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchFolder data;
        Holder holder;
        auto listener = InstanceRequestListener::listen(data.path(), holder.handler());
        ASSERT_TRUE(listener) << listener.error();
        EXPECT_EQ(exchange(data.path() / kInstanceSocketFileName, c.request), c.answer);
        EXPECT_EQ(holder.asked(), c.asked);
    }
}

TEST(InstanceRequests, ASecondStartLearnsHowTheHolderAnswered) {
    struct Case {
        std::string name;
        bool listening;
        Holder::Answers answers;
        std::string startup_id;
        std::chrono::milliseconds bound;
        std::vector<std::string> asked;
        std::string error;  // empty: presented
    };
    const Case cases[] = {
        {"presented", true, Holder::Answers::Yes, "", answered_bound, {""}, ""},
        {"with its start-up id", true, Holder::Answers::Yes, "id_TIME42", answered_bound, {"id_TIME42"}, ""},
        {"an id the holder would refuse is left out",
         true,
         Holder::Answers::Yes,
         "two words",
         answered_bound,
         {""},
         ""},
        {"the window cannot be found",
         true,
         Holder::Answers::WithError,
         "",
         answered_bound,
         {""},
         "window not found: main"},
        {"the holder is stuck",
         true,
         Holder::Answers::Never,
         "",
         unanswered_bound,
         {""},
         "no answer within 1 s"},
        {"nobody listens", false, Holder::Answers::Yes, "", unanswered_bound, {}, "no answer within 1 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchFolder data;
        Holder holder;
        holder.answers = c.answers;
        std::unique_ptr<InstanceRequestListener> listener;
        if (c.listening) {
            auto listening = InstanceRequestListener::listen(data.path(), holder.handler());
            ASSERT_TRUE(listening) << listening.error();
            listener = std::move(*listening);
        }
        const auto presented = ask_to_present(data.path(), c.startup_id, c.bound);
        EXPECT_EQ(presented ? std::string() : presented.error(), c.error);
        // A stuck holder may read the request only after the asker's short bound has passed.
        test_support::wait_until([&] { return holder.asked() == c.asked; }, answered_bound);
        EXPECT_EQ(holder.asked(), c.asked);
    }
}

// The socket is found through the folder, not its path: a data folder deeper than a socket
// address can name works, and a socket an earlier run left behind is replaced.
TEST(InstanceRequests, ALongFolderAndAnEarlierRunsSocketDoNotStandInTheWay) {
    test_support::ScratchFolder scratch;
    const fs::path data = scratch.path() / std::string(120, 'd') / "Mossfell";
    fs::create_directories(data);
    {
        Holder earlier;
        auto left = InstanceRequestListener::listen(data, earlier.handler());
        ASSERT_TRUE(left) << left.error();
        // Ends as a killed run would: the socket file stays, nobody listens on it.
        fs::rename(data / kInstanceSocketFileName, data / "kept");
    }
    fs::rename(data / "kept", data / kInstanceSocketFileName);
    ASSERT_TRUE(fs::is_socket(data / kInstanceSocketFileName));

    Holder holder;
    auto listener = InstanceRequestListener::listen(data, holder.handler());
    ASSERT_TRUE(listener) << listener.error();
    const auto presented = ask_to_present(data, "", answered_bound);
    EXPECT_TRUE(presented) << presented.error();
    EXPECT_EQ(holder.asked().size(), 1u);

    listener->reset();
    EXPECT_FALSE(fs::exists(data / kInstanceSocketFileName)) << "the holder removes its socket when it goes";
}

// What a process of user `user` that asks the holder gets: 'x' when it cannot connect, 'n' when
// it connects and is not presented, 'y' when it is.
char asked_as_user(uid_t user, const fs::path& socket_path) {
    std::array<int, 2> result{-1, -1};
    if (::pipe(result.data()) != 0) return '?';
    const pid_t child = ::fork();
    if (child == 0) {
        char presented = '?';
        if (::setgid(user) == 0 && ::setuid(user) == 0) {
            const int peer = connect_to(socket_path);
            presented = peer < 0 ? 'x' : 'n';
            char answer[16] = {};
            if (peer >= 0 && ::send(peer, "present\n", 8, MSG_NOSIGNAL) == 8 &&
                ::recv(peer, answer, sizeof answer - 1, 0) > 0 && std::strcmp(answer, "presented\n") == 0)
                presented = 'y';
        }
        (void)!::write(result[1], &presented, 1);
        ::_exit(0);
    }
    ::close(result[1]);
    char presented = '?';
    pollfd readable{result[0], POLLIN, 0};
    if (::poll(&readable, 1, 30'000) != 1 || ::read(result[0], &presented, 1) != 1) presented = '?';
    ::close(result[0]);
    ::waitpid(child, nullptr, 0);
    return presented;
}

// A process of another user is not answered: the socket is the user's alone, and were its
// rights widened, the holder still checks who asks.
TEST(InstanceRequests, AnotherUserCannotAsk) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root to act as another user";
    constexpr uid_t nobody = 65534;
    struct Case {
        std::string name;
        bool widen_the_socket;
        char outcome;
    };
    const Case cases[] = {{"the socket as it was made", false, 'x'},
                          {"the socket open to everyone", true, 'n'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchFolder data;
        fs::permissions(data.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        const fs::path socket_path = data.path() / kInstanceSocketFileName;
        Holder holder;
        // With no mask the socket has only the rights the holder gives it.
        const mode_t mask = ::umask(0);
        auto listener = InstanceRequestListener::listen(data.path(), holder.handler());
        ::umask(mask);
        ASSERT_TRUE(listener) << listener.error();
        if (c.widen_the_socket) fs::permissions(socket_path, fs::perms::all);
        EXPECT_EQ(asked_as_user(nobody, socket_path), c.outcome);
        EXPECT_TRUE(holder.asked().empty());
        EXPECT_EQ(asked_as_user(::geteuid(), socket_path), 'y') << "the holder still answers its own user";
    }
}

}  // namespace
}  // namespace quirevane
