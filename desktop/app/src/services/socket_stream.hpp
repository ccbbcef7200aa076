#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "services/transfer_board.hpp"

namespace quirevane::services {

// The slowest a client may send: reading may take `grace` plus one second for every `bytes_per_second`
// bytes read, and never longer than `longest` in all.
struct ReadingPace {
    std::chrono::milliseconds grace;
    std::size_t bytes_per_second;
    std::chrono::milliseconds longest = std::chrono::milliseconds::max();
};

// An accepted connection as the HTTP library reads and writes it: each read and each write waits at most its
// time-out for the socket.
class SocketStream final : public httplib::Stream {
public:
    SocketStream(int socket, std::chrono::milliseconds read_timeout, std::chrono::milliseconds write_timeout)
        : socket_(socket), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

    // From now on a read fails once the client has fallen behind `pace`, so that a client that
    // sends a byte now and then cannot hold the connection (and what it is served by) for long.
    void keep_pace(ReadingPace pace);
    // From now on each read reports to `transfer` how the body comes, and that the client fell
    // behind when a read gives up waiting for it; a read fails once the transfer was cut.
    void report_to(Transfer& transfer) { transfer_ = &transfer; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* data, std::size_t size) override;
    ssize_t write(const char* data, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return socket_; }

private:
    // How long a read may still wait: its time-out, or less when the pace runs out sooner.
    std::chrono::milliseconds read_wait() const;

    int socket_;
    std::chrono::milliseconds read_timeout_;
    std::chrono::milliseconds write_timeout_;
    std::optional<ReadingPace> pace_;
    std::chrono::steady_clock::time_point paced_since_;
    std::size_t paced_bytes_ = 0;
    Transfer* transfer_ = nullptr;
};

}  // namespace quirevane::services
