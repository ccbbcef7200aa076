#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace quirevane::services {

// An accepted connection as the HTTP library reads and writes it: each read and each write waits at most its
// time-out for the socket.
class SocketStream final : public httplib::Stream {
public:
    SocketStream(int socket, std::chrono::milliseconds read_timeout, std::chrono::milliseconds write_timeout)
        : socket_(socket), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* data, std::size_t size) override;
    ssize_t write(const char* data, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return socket_; }

private:
    int socket_;
    std::chrono::milliseconds read_timeout_;
    std::chrono::milliseconds write_timeout_;
};

}  // namespace quirevane::services
