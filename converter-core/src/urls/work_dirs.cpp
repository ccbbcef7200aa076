#include "urls/work_dirs.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

namespace converter_core {
namespace {

std::string random_suffix() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kAlphabet[pick(generator)];
    return suffix;
}

}  // namespace

WorkDir::~WorkDir() {
    if (kept_ || path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

WorkDir::WorkDir(WorkDir&& other) noexcept : path_(std::move(other.path_)), kept_(other.kept_) {
    other.path_.clear();
}

WorkDir& WorkDir::operator=(WorkDir&& other) noexcept {
    if (this != &other) {
        if (!kept_ && !path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
        path_ = std::move(other.path_);
        kept_ = other.kept_;
        other.path_.clear();
    }
    return *this;
}

const std::filesystem::path& WorkDir::keep() {
    kept_ = true;
    return path_;
}

std::expected<WorkDir, ConverterError> prepare_work_dirs(const ConversionConfig& config) {
    std::error_code error;
    std::filesystem::create_directories(config.temp_dir, error);
    if (error) return std::unexpected(io_error(error.message()));
    // create_directory reports false for an existing entry: try another name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = config.temp_dir / (".tmp" + random_suffix());
        if (std::filesystem::create_directory(candidate, error)) return WorkDir(std::move(candidate));
        if (error) return std::unexpected(io_error(error.message()));
    }
    return std::unexpected(io_error("no unused name for a work folder"));
}

std::expected<void, ConverterError> write_html_file(const std::filesystem::path& path,
                                                    std::string_view text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return std::unexpected(
            file_error("Failed to create HTML file: " + std::string(std::strerror(errno))));
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.flush();
    if (!file)
        return std::unexpected(file_error("Failed to write HTML file: " + std::string(std::strerror(errno))));
    return {};
}

}  // namespace converter_core
