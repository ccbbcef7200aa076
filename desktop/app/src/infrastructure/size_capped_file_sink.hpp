#pragma once

#include <spdlog/sinks/base_sink.h>

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace quirevane::infrastructure {

// A log file of at most `max_bytes`: when a record would take a non-empty file past the cap (or
// the file is already at the cap when opened) the file is deleted and begun anew, so the records
// before it are lost. A record larger than the cap is written whole into the empty file.
class SizeCappedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Creates the file's folders and opens it for appending.
    static std::expected<std::shared_ptr<SizeCappedFileSink>, std::string> open(std::filesystem::path path,
                                                                                std::uintmax_t max_bytes);

    SizeCappedFileSink(std::filesystem::path path, std::uintmax_t max_bytes, std::FILE* file,
                       std::uintmax_t size);

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override;

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    void begin_anew();

    std::filesystem::path path_;
    std::uintmax_t max_bytes_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::uintmax_t size_;
};

}  // namespace quirevane::infrastructure
