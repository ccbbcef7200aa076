#pragma once

// Hands out the pictures of one page to its download workers in their order, so that no more
// than a few of them run at once against one host (scheme, host and port), as browsers do. A
// server that accepts connections slowly keeps only a short queue of them (Python's http.server
// five): the handshakes beyond it are dropped, and the system sends them again only a second
// later, which would hold the whole page back.

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace converter_core {

inline constexpr std::size_t picture_downloads_per_host = 6;

class PicturesByHost {
public:
    PicturesByHost(const std::vector<std::string>& urls, std::size_t per_host);

    // The position of the first picture not yet taken whose host has room, waiting while every
    // such picture's host is full; nothing once every picture is taken.
    std::optional<std::size_t> take();
    // The picture taken at `position` is done: its host has room again.
    void finish(std::size_t position);

private:
    std::mutex mutex_;
    std::condition_variable room_;
    std::size_t per_host_;
    std::vector<std::string> hosts_;  // of each picture
    std::vector<bool> taken_;
    std::size_t first_untaken_ = 0;
    std::map<std::string, std::size_t, std::less<>> running_;  // per host
};

}  // namespace converter_core
