/*
 * Starts programs by fork and exec and makes sure they end. Both run_to_end and ChildProcess go
 * through spawn, which puts the child at the head of its own process group, so a signal to the
 * negative pid also reaches helpers the child started. The port functions at the end choose a port
 * for such a program by trying to bind it.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace quirevane::test_support {

namespace {

// The pointers refer into the given strings, which must stay alive and unchanged until exec. The
// closing null marks the end of the list.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts argv[0] (looked up in PATH) with the environment, standard error into `stderr_fd` when
// given; the child leads a process group of its own.
int spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
          int stderr_fd) {
    // All strings and pointer lists are built before the fork: another thread may hold the
    // allocator's lock at that moment, and the child could then hang on its first allocation.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> variables;
    for (const auto& [key, value] : environment) variables.push_back(key + "=" + value);
    auto argument_pointers = c_strings(arguments);
    auto variable_pointers = c_strings(variables);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(stderr_fd >= 0 ? stderr_fd : null_fd, STDERR_FILENO);
        execvpe(argument_pointers[0], argument_pointers.data(), variable_pointers.data());
        // Reached only when exec fails. It leaves without running the exit handlers copied from
        // the test process, and run_to_end then reports 127.
        _exit(127);
    }
    return pid;
}

}  // namespace

ProgramRun run_to_end(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& environment, int timeout_seconds) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    int pid = spawn(argv, environment, pipe_fds[1]);
    // The reader sees the end of the stream only once no write end is open, so the parent gives up
    // its own copy.
    close(pipe_fds[1]);
    ProgramRun run;
    // Reading alongside the wait keeps a talkative child from blocking on a full pipe and running
    // into the timeout.
    std::thread reader([&] {
        char buffer[4096];
        ssize_t got;
        while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) run.standard_error.append(buffer, got);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reader.join();
    close(pipe_fds[0]);
    // A program ended by a signal, as after the timeout, gives -1.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& environment)
    : pid_(spawn(argv, environment, -1)) {}

// Asks the group to end, waits up to 100 times 20 ms, about two seconds, and then kills whatever
// is left of it.
ChildProcess::~ChildProcess() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(-pid_, SIGKILL);
    waitpid(pid_, &status, WNOHANG);
}

namespace {

// The first port of the system's ephemeral range.
int first_ephemeral_port() {
    // This value stays in force when the file cannot be opened.
    int first = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first;
    return first;
}

// The socket is closed at once, so the answer holds for this moment only and reserves nothing.
bool bindable_on_loopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

}  // namespace

int free_loopback_port() {
    constexpr int lowest = 10'000;  // above the fixed ports of the tests
    // An ephemeral range starting at 32768 leaves 10000 to 32767 to pick from.
    const int highest = first_ephemeral_port() - 1;
    if (highest < lowest) throw std::runtime_error("no loopback ports below the ephemeral range");
    // Random picks make it unlikely that tests running side by side are given the same port.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(lowest, highest);
    for (int tries = 0; tries < 1000; ++tries) {
        const int port = pick(random);
        if (bindable_on_loopback(port)) return port;
    }
    throw std::runtime_error("no free loopback port below the ephemeral range");
}

}  // namespace quirevane::test_support
