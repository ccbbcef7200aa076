#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quirevane::test_support {

struct CapturedRecord {
    spdlog::level::level_enum level;
    std::string message;
};

// Collects the records of one logger (every level) while it lives. Attach it before the code
// under test starts logging from other threads.
class LogCapture {
public:
    explicit LogCapture(std::shared_ptr<spdlog::logger> logger);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedRecord> records() const;
    // Waits until at least `count` records arrived; false when `timeout` passed first.
    bool wait_for_records(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    class Sink;

    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<Sink> sink_;
    spdlog::level::level_enum previous_level_;
};

}  // namespace quirevane::test_support
