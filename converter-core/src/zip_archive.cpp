/*
 * Builds a ZIP archive in a libzip memory buffer instead of a file. create() opens the archive
 * over the buffer, add() registers entries, and finish() makes libzip compress and write them,
 * then reads the buffer back. Entry bytes therefore have to live until the close, and after a
 * successful finish() the writer has no archive left for another add().
 */
#include "zip_archive.hpp"

#include <zip.h>

namespace converter_core {
namespace {

std::string error_text(zip_error_t* error) {
    // Copied before zip_error_fini, which frees memory the text may lie in.
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

}  // namespace

void ZipArchiveWriter::SourceDeleter::operator()(zip_source* source) const {
    zip_source_free(source);
}
void ZipArchiveWriter::ArchiveDeleter::operator()(zip* archive) const {
    // Discards instead of closing, so dropping an unfinished writer writes nothing.
    zip_discard(archive);
}

ZipArchiveWriter::~ZipArchiveWriter() = default;

std::expected<ZipArchiveWriter, std::string> ZipArchiveWriter::create() {
    ZipArchiveWriter writer;
    zip_error_t error;
    zip_error_init(&error);
    writer.buffer_.reset(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!writer.buffer_) return std::unexpected(error_text(&error));
    // The archive must not free the buffer when it closes: its bytes are read afterwards.
    zip_source_keep(writer.buffer_.get());
    writer.archive_.reset(zip_open_from_source(writer.buffer_.get(), ZIP_TRUNCATE, &error));
    if (!writer.archive_) return std::unexpected(error_text(&error));
    zip_error_fini(&error);
    writer.contents_ = std::make_unique<std::deque<std::string>>();
    return writer;
}

std::expected<void, std::string> ZipArchiveWriter::add(const std::string& name, std::string data,
                                                       Compression compression) {
    // libzip does not copy the data but reads it at the close. A deque leaves its earlier strings
    // in place as it grows, so the pointers handed out stay valid.
    const std::string& kept = contents_->emplace_back(std::move(data));
    zip_source* source = zip_source_buffer(archive_.get(), kept.data(), kept.size(), 0);
    if (!source) return std::unexpected(std::string(zip_strerror(archive_.get())));
    const zip_int64_t index = zip_file_add(archive_.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // Once added, a source belongs to the archive; after a failure it is still the caller's to
        // free.
        zip_source_free(source);
        return std::unexpected(std::string(zip_strerror(archive_.get())));
    }
    const zip_int32_t method = compression == Compression::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(archive_.get(), static_cast<zip_uint64_t>(index), method, 0) != 0) {
        return std::unexpected(std::string(zip_strerror(archive_.get())));
    }
    return {};
}

std::expected<std::string, std::string> ZipArchiveWriter::finish() {
    // A failed close leaves the archive allocated, so archive_ keeps it for its deleter.
    if (zip_close(archive_.get()) != 0) return std::unexpected(std::string(zip_strerror(archive_.get())));
    archive_.release();  // closed and freed by zip_close
    zip_source* source = buffer_.get();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(source, &stat) != 0 || zip_source_open(source) != 0) {
        return std::unexpected(std::string(zip_error_strerror(zip_source_error(source))));
    }
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t read = zip_source_read(source, bytes.data(), stat.size);
    zip_source_close(source);
    // A short read counts as a failure too, so the caller does not get a truncated archive.
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
        return std::unexpected(std::string(zip_error_strerror(zip_source_error(source))));
    }
    contents_->clear();
    return bytes;
}

}  // namespace converter_core
