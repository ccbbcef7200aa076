#pragma once

#include <deque>
#include <expected>
#include <memory>
#include <string>

struct zip;
struct zip_source;

namespace converter_core {

// An in-memory ZIP archive written with libzip: entries in the order added, each stored or
// deflated at libzip's default level; finish() closes it and hands back its bytes.
class ZipArchiveWriter {
public:
    static std::expected<ZipArchiveWriter, std::string> create();

    ZipArchiveWriter(ZipArchiveWriter&&) noexcept = default;
    ZipArchiveWriter& operator=(ZipArchiveWriter&&) noexcept = default;
    ~ZipArchiveWriter();

    enum class Compression : std::uint8_t { Store, Deflate };
    std::expected<void, std::string> add(const std::string& name, std::string data, Compression compression);
    std::expected<std::string, std::string> finish();

private:
    struct SourceDeleter {
        void operator()(zip_source* source) const;
    };
    struct ArchiveDeleter {
        void operator()(zip* archive) const;
    };
    ZipArchiveWriter() = default;

    std::unique_ptr<zip_source, SourceDeleter> buffer_;  // the archive's bytes
    std::unique_ptr<zip, ArchiveDeleter> archive_;
    std::unique_ptr<std::deque<std::string>> contents_;  // entry data, alive until the archive closes
};

}  // namespace converter_core
