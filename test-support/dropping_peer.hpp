#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quirevane::test_support {

// An HTTP/1.1 peer on 127.0.0.1 (a free port) that keeps its connections alive. It answers a
// request with the body set for its path (200, application/json), except on the paths it drops:
// there it reads the whole request and closes the connection without answering, as a peer that
// goes away does. Every request received is counted by method and path (without the query).
class DroppingPeer {
public:
    DroppingPeer();
    ~DroppingPeer();
    DroppingPeer(const DroppingPeer&) = delete;
    DroppingPeer& operator=(const DroppingPeer&) = delete;

    // "http://127.0.0.1:<port>", without a trailing slash.
    std::string base_url() const;

    // Set before the requests are sent; paths neither answered nor dropped answer 404.
    void answer(const std::string& path, std::string body);
    void drop(const std::string& path);

    std::size_t received(const std::string& method, const std::string& path) const;
    // Connections accepted so far.
    std::size_t connections() const;

private:
    void accept_connections();
    void serve(int connection);

    int listener_ = -1;
    int port_ = 0;
    std::thread accepting_;

    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::map<std::string, std::string> answers_;
    std::set<std::string> dropped_;
    std::map<std::pair<std::string, std::string>, std::size_t> received_;
    std::vector<int> open_connections_;
    std::vector<std::thread> serving_;
    std::size_t accepted_ = 0;
};

}  // namespace quirevane::test_support
