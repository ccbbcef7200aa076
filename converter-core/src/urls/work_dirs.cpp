/*
 * Gives a web conversion a folder of its own under temp_dir and writes its chapter files.
 * prepare_work_dirs picks a random name, and the WorkDir it returns is the folder's owner: a move
 * hands over the duty to delete, and keep() cancels it. remove_abandoned_work_dirs knows leftovers
 * by the shape of that name, so both must go on using the same prefix and suffix length.
 */
#include "engine/urls/work_dirs.hpp"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace converter_core {
namespace {

constexpr std::string_view kWorkDirPrefix = ".tmp";
constexpr std::size_t kSuffixLength = 6;

std::string random_suffix() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Each thread seeds a generator of its own, so concurrent callers share no state.
    thread_local std::mt19937 generator{std::random_device{}()};
    // Both bounds are inclusive: 63 bytes with the closing NUL, minus 2, gives 61, the index of
    // the last of 62 characters.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
    std::string suffix;
    for (std::size_t i = 0; i < kSuffixLength; ++i) suffix += kAlphabet[pick(generator)];
    return suffix;
}

}  // namespace

WorkDir::~WorkDir() {
    if (kept_ || path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

WorkDir::WorkDir(WorkDir&& other) noexcept : path_(std::move(other.path_)), kept_(other.kept_) {
    // A moved-from path has no guaranteed value; emptying it keeps the old owner's destructor off
    // the folder.
    other.path_.clear();
}

WorkDir& WorkDir::operator=(WorkDir&& other) noexcept {
    if (this != &other) {
        // The folder held so far is about to lose its owner, so it is deleted first unless kept.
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
        std::filesystem::path candidate = config.temp_dir / (std::string(kWorkDirPrefix) + random_suffix());
        if (std::filesystem::create_directory(candidate, error)) return WorkDir(std::move(candidate));
        if (error) return std::unexpected(io_error(error.message()));
    }
    return std::unexpected(io_error("no unused name for a work folder"));
}

// The name is the only evidence: a folder still in use looks the same, so no conversion may be
// working in temp_dir during the call. If temp_dir cannot be opened, the loop does not start and
// the result is 0.
std::size_t remove_abandoned_work_dirs(const std::filesystem::path& temp_dir) {
    std::error_code error;
    std::size_t removed = 0;
    for (std::filesystem::directory_iterator entry(temp_dir, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.size() != kWorkDirPrefix.size() + kSuffixLength || !name.starts_with(kWorkDirPrefix))
            continue;
        std::error_code entry_error;
        // is_directory follows links, so links are ruled out first.
        if (entry->is_symlink(entry_error) || !entry->is_directory(entry_error)) continue;
        std::filesystem::remove_all(entry->path(), entry_error);
        if (!entry_error) ++removed;
    }
    return removed;
}

std::expected<void, ConverterError> write_html_file(const std::filesystem::path& path,
                                                    std::string_view text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return std::unexpected(
            file_error("Failed to create HTML file: " + std::string(std::strerror(errno))));
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Pushes buffered bytes out now, so that a failed write shows in the check below.
    file.flush();
    if (!file)
        return std::unexpected(file_error("Failed to write HTML file: " + std::string(std::strerror(errno))));
    return {};
}

}  // namespace converter_core
