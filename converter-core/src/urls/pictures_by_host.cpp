/*
 * Shares out picture positions among threads under a limit per host. One mutex guards the taken
 * marks and the running counts; take raises a host's count and finish lowers it, so each position
 * taken must be finished once.
 */
#include "engine/urls/pictures_by_host.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "engine/net/url.hpp"

namespace converter_core {
namespace {

// Scheme, host and port; an address that does not parse is a host of its own.
std::string host_of(const std::string& url) {
    const auto parsed = Url::parse(url);
    if (!parsed) return url;
    return fmt::format("{}://{}:{}", parsed->scheme(), parsed->host(), parsed->port().value_or(0));
}

}  // namespace

// A limit of 0 would leave take waiting forever, so it is raised to 1.
PicturesByHost::PicturesByHost(const std::vector<std::string>& urls, std::size_t per_host)
    : per_host_(std::max<std::size_t>(per_host, 1)), taken_(urls.size(), false) {
    hosts_.reserve(urls.size());
    for (const std::string& url : urls) hosts_.push_back(host_of(url));
}

std::optional<std::size_t> PicturesByHost::take() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (first_untaken_ < taken_.size() && taken_[first_untaken_]) ++first_untaken_;
        if (first_untaken_ == taken_.size()) return std::nullopt;
        // Pictures of full hosts are passed over: with a limit of 1 and hosts A, A, B, the first
        // two takes give 0 and 2, and the third waits for finish(0).
        for (std::size_t position = first_untaken_; position < taken_.size(); ++position) {
            if (taken_[position]) continue;
            std::size_t& running = running_[hosts_[position]];
            if (running >= per_host_) continue;
            ++running;
            taken_[position] = true;
            return position;
        }
        // Waiting releases the mutex, and the search starts afresh after waking, so a needless
        // wake-up does no harm.
        room_.wait(lock);
    }
}

void PicturesByHost::finish(std::size_t position) {
    {
        std::scoped_lock lock(mutex_);
        --running_[hosts_[position]];
    }
    room_.notify_all();
}

}  // namespace converter_core
