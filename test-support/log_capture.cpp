/*
 * Hooks an extra sink into a live logger and gathers a copy of what it logs until the capture is
 * destroyed. The logger calls sink_it_, which stores the record and wakes waiters; readers on
 * other threads get snapshots or block until enough records are there. One mutex guards the vector
 * for both sides.
 */
#include "log_capture.hpp"

#include <algorithm>

namespace quirevane::test_support {

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<CapturedRecord> records() const {
        std::lock_guard lock(records_mutex_);
        return records_;
    }

    bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(records_mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return records_.size() >= count; });
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        {
            std::lock_guard lock(records_mutex_);
            // The payload is only a view into the logger's buffer, valid during this call, so its
            // bytes are copied into an owned string.
            records_.push_back({message.level, std::string(message.payload.data(), message.payload.size())});
        }
        arrived_.notify_all();
    }
    void flush_() override {}

private:
    mutable std::mutex records_mutex_;
    mutable std::condition_variable arrived_;
    std::vector<CapturedRecord> records_;
};

LogCapture::LogCapture(std::shared_ptr<spdlog::logger> logger)
    : logger_(std::move(logger)), sink_(std::make_shared<Sink>()), previous_level_(logger_->level()) {
    logger_->sinks().push_back(sink_);
    // The logger filters by its own level before any sink sees a message, so it is opened to trace
    // here and the destructor puts the old level back.
    logger_->set_level(spdlog::level::trace);
}

LogCapture::~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_->set_level(previous_level_);
}

std::vector<CapturedRecord> LogCapture::records() const {
    return sink_->records();
}

bool LogCapture::wait_for_records(std::size_t count, std::chrono::milliseconds timeout) const {
    return sink_->wait_for(count, timeout);
}

}  // namespace quirevane::test_support
