/*
 * Appends formatted log records to one file and counts its bytes in memory, so the cap is checked
 * without asking the file system for each record. open() sets up the handle and the starting size;
 * sink_it_() then decides before a write whether begin_anew() must empty the file first. spdlog's
 * base_sink holds mutex_ around sink_it_() and flush_(), which guards file_ and size_.
 */
#include "infrastructure/size_capped_file_sink.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace quirevane::infrastructure {
namespace fs = std::filesystem;

std::expected<std::shared_ptr<SizeCappedFileSink>, std::string> SizeCappedFileSink::open(
    fs::path path, std::uintmax_t max_bytes) {
    std::error_code error;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), error);
        if (error) return std::unexpected("Cannot create log directory: " + error.message());
    }
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return std::unexpected("Cannot open log file: " + std::string(std::strerror(errno)));
    std::uintmax_t size = fs::file_size(path, error);
    if (error) size = 0;
    auto sink = std::make_shared<SizeCappedFileSink>(std::move(path), max_bytes, file, size);
    if (size >= max_bytes) {
        std::scoped_lock lock(sink->mutex_);
        sink->begin_anew();
    }
    return sink;
}

SizeCappedFileSink::SizeCappedFileSink(fs::path path, std::uintmax_t max_bytes, std::FILE* file,
                                       std::uintmax_t size)
    : path_(std::move(path)), max_bytes_(max_bytes), file_(file), size_(size) {}

void SizeCappedFileSink::sink_it_(const spdlog::details::log_msg& message) {
    spdlog::memory_buf_t line;
    formatter_->format(message, line);
    // Reaching the cap exactly is allowed: with a cap of 100 and 90 bytes stored, a 10-byte line
    // is appended, while an 11-byte line begins the file anew.
    if (size_ > 0 && size_ + line.size() > max_bytes_) begin_anew();
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_.get());
    std::fflush(file_.get());
    size_ += line.size();
}

void SizeCappedFileSink::flush_() {
    if (file_) std::fflush(file_.get());
}

// The caller holds mutex_. If the removal fails, "wb" still truncates the old file.
void SizeCappedFileSink::begin_anew() {
    file_.reset();
    std::error_code ignored;
    fs::remove(path_, ignored);
    file_.reset(std::fopen(path_.c_str(), "wb"));
    size_ = 0;
}

}  // namespace quirevane::infrastructure
