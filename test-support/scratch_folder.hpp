#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quirevane::test_support {

// A fresh folder of its own under the system's temporary folder, removed with its content at the
// end (its own permissions restored first).
class ScratchFolder {
public:
    explicit ScratchFolder(std::string_view prefix = "quirevane-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes `bytes` to `path`, making its folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The file's bytes, or "" when it cannot be read.
std::string read_text(const std::filesystem::path& path);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

}  // namespace quirevane::test_support
