#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct zip;

namespace converter_core {

struct ZipError {
    enum class Kind : std::uint8_t {
        Exists,  // the archive's path is taken
        Output,  // the archive could not be written
        Other,
    };
    Kind kind = Kind::Other;
    std::string text;
};

// A ZIP archive written with libzip to a file that does not exist yet: entries in the order
// added, each stored or deflated. Deflated entries are compressed by finish(), side by side on
// several threads, and handed to libzip already compressed; entries added from files are read
// from their files only while the archive is written.
class ZipArchiveWriter {
public:
    static std::expected<ZipArchiveWriter, ZipError> create(const std::filesystem::path& path);

    ZipArchiveWriter(ZipArchiveWriter&&) noexcept;
    ZipArchiveWriter& operator=(ZipArchiveWriter&&) = delete;
    ~ZipArchiveWriter();

    enum class Compression : std::uint8_t { Store, Deflate };
    void add(std::string name, std::string data, Compression compression);
    // Stored as it is.
    void add_file(std::string name, std::filesystem::path file);
    // Compresses, writes and closes the archive. Nothing is left at the path when it fails.
    std::expected<void, ZipError> finish();

    struct Entry;

private:
    struct ArchiveDeleter {
        void operator()(zip* archive) const;
    };
    ZipArchiveWriter() = default;

    std::vector<std::unique_ptr<Entry>> entries_;  // alive until the archive is closed or discarded
    std::unique_ptr<zip, ArchiveDeleter> archive_;
};

}  // namespace converter_core
