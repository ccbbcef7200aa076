/*
 * Queues archive entries in memory and turns them into a ZIP file in one go at the end. Opening
 * refuses a path that exists, adding only queues an Entry, and finish compresses the entries
 * marked Deflate, gives libzip one source per entry and closes the archive, which is when libzip
 * writes the file. Until that close, or a discard, libzip holds plain pointers into the entries,
 * so they must keep their address and their bytes. Failures come back as a ZipError with libzip's
 * own text.
 */
#include "engine/epub/zip_archive.hpp"

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>

#include "engine/parallel_for.hpp"

namespace converter_core {

// The level libzip deflates at by default; libdeflate's output at this level is no larger.
constexpr int deflate_level = 6;

// Not copyable: the address of an entry is the state of its libzip source, and the error member
// owns memory that may be freed only once.
struct ZipArchiveWriter::Entry {
    std::string name;
    std::string data;  // the bytes to store, or once compressed the raw deflate stream
    std::optional<std::filesystem::path> file;
    Compression compression = Compression::Store;
    std::uint64_t size = 0;  // uncompressed
    std::uint32_t crc = 0;
    std::time_t modified = 0;
    std::size_t read_offset = 0;
    zip_error_t error{};

    Entry() { zip_error_init(&error); }
    ~Entry() { zip_error_fini(&error); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
};

namespace {

// Uses the error up: the text is copied first because zip_error_fini may free the memory it lies
// in.
std::string error_text(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// One compressor per thread: allocating one costs more than compressing a small entry.
libdeflate_compressor* thread_compressor() {
    // Set up once per thread, so a failed allocation stays null for that thread and each entry it
    // is given fails. A libdeflate compressor must not be used by two threads at once.
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(deflate_level));
    return compressor.get();
}

bool compress_entry(ZipArchiveWriter::Entry& entry) {
    libdeflate_compressor* compressor = thread_compressor();
    if (!compressor) return false;
    // Size and checksum describe the uncompressed bytes, so both are taken before the data is
    // replaced by the deflate stream.
    entry.size = entry.data.size();
    entry.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, entry.data.data(), entry.data.size()));
    std::string compressed(libdeflate_deflate_compress_bound(compressor, entry.data.size()), '\0');
    const std::size_t length = libdeflate_deflate_compress(compressor, entry.data.data(), entry.data.size(),
                                                           compressed.data(), compressed.size());
    // The buffer has the worst-case size and even empty input deflates to a few bytes, so zero can
    // only mean failure.
    if (length == 0) return false;
    compressed.resize(length);
    compressed.shrink_to_fit();
    entry.data = std::move(compressed);
    return true;
}

// A source whose bytes are already deflated: its stat names the method, sizes and checksum, so
// libzip copies the bytes into the archive as they are.
zip_int64_t precompressed_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& entry = *static_cast<ZipArchiveWriter::Entry*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            entry.read_offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // Hands out at most what is left; 0 tells libzip that the data has ended. With 10000
            // bytes and requests of 8192 the calls return 8192, 1808 and 0.
            const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(length),
                                                            entry.data.size() - entry.read_offset);
            std::memcpy(data, entry.data.data() + entry.read_offset, count);
            entry.read_offset += count;
            return static_cast<zip_int64_t>(count);
        }
        // Nothing to free here: the entry belongs to the writer's list, not to the source.
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->size = entry.size;
            stat->comp_size = entry.data.size();
            stat->comp_method = ZIP_CM_DEFLATE;
            stat->crc = entry.crc;
            stat->mtime = entry.modified;
            stat->valid =
                ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&entry.error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            // The list of commands ends with -1. Seeking is not among them, so libzip reads the
            // source from front to back.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&entry.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// What went wrong last, told apart by whether the archive's own file could not be written.
ZipError archive_error(zip_t* archive) {
    // Must be asked while the archive is still open, since the code and the text both live in it;
    // the text is copied into the result.
    const int code = zip_error_code_zip(zip_get_error(archive));
    const bool output = code == ZIP_ER_TMPOPEN || code == ZIP_ER_WRITE || code == ZIP_ER_RENAME ||
                        code == ZIP_ER_CLOSE || code == ZIP_ER_SEEK || code == ZIP_ER_REMOVE;
    return ZipError{output ? ZipError::Kind::Output : ZipError::Kind::Other, zip_strerror(archive)};
}

}  // namespace

void ZipArchiveWriter::ArchiveDeleter::operator()(zip* archive) const {
    // Drops the handle without writing anything, which is what a writer destroyed before a
    // successful finish needs.
    zip_discard(archive);
}

ZipArchiveWriter::ZipArchiveWriter(ZipArchiveWriter&&) noexcept = default;

// Members are destroyed in reverse order of declaration, so the archive is discarded before the
// entries its sources point to.
ZipArchiveWriter::~ZipArchiveWriter() = default;

std::expected<ZipArchiveWriter, ZipError> ZipArchiveWriter::create(const std::filesystem::path& path) {
    ZipArchiveWriter writer;
    int code = 0;
    writer.archive_.reset(zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &code));
    if (!writer.archive_) {
        // There is no archive to ask when opening fails, so the text is made from the bare code.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        return std::unexpected(ZipError{
            code == ZIP_ER_EXISTS ? ZipError::Kind::Exists : ZipError::Kind::Other, error_text(&error)});
    }
    return writer;
}

void ZipArchiveWriter::add(std::string name, std::string data, Compression compression) {
    // Held by pointer, so that growth of the list does not move an entry.
    auto entry = std::make_unique<Entry>();
    entry->name = std::move(name);
    entry->data = std::move(data);
    entry->compression = compression;
    entries_.push_back(std::move(entry));
}

void ZipArchiveWriter::add_file(std::string name, std::filesystem::path file) {
    auto entry = std::make_unique<Entry>();
    entry->name = std::move(name);
    // Compression stays at its default, Store, which keeps the entry out of the compression step
    // in finish.
    entry->file = std::move(file);
    entries_.push_back(std::move(entry));
}

std::expected<void, ZipError> ZipArchiveWriter::finish() {
    std::vector<Entry*> to_compress;
    for (auto& entry : entries_) {
        if (entry->compression == Compression::Deflate) to_compress.push_back(entry.get());
    }
    // One char per entry, not vector<bool>: that packs several flags into a byte, and threads
    // setting neighbouring flags would collide.
    std::vector<char> compressed(to_compress.size(), 0);
    parallel_for(to_compress.size(), [&](std::size_t i) { compressed[i] = compress_entry(*to_compress[i]); });
    if (std::find(compressed.begin(), compressed.end(), 0) != compressed.end()) {
        return std::unexpected(ZipError{ZipError::Kind::Other, "Deflate failed"});
    }

    const std::time_t now = std::time(nullptr);
    for (auto& entry : entries_) {
        // Set before the source is made, because the source's stat reports it.
        entry->modified = now;
        zip_source_t* source = nullptr;
        if (entry->file) {
            // Offset 0 and length -1 take the whole file.
            source = zip_source_file(archive_.get(), entry->file->c_str(), 0, -1);
        } else if (entry->compression == Compression::Deflate) {
            source = zip_source_function(archive_.get(), precompressed_source, entry.get());
        } else {
            // The last argument 0 leaves the buffer with the entry; libzip must not free it.
            source = zip_source_buffer(archive_.get(), entry->data.data(), entry->data.size(), 0);
        }
        if (!source) return std::unexpected(archive_error(archive_.get()));
        const zip_int64_t index = zip_file_add(archive_.get(), entry->name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The archive takes over a source only when adding succeeds; after a failure it is
            // still ours to free.
            zip_source_free(source);
            return std::unexpected(archive_error(archive_.get()));
        }
        // A precompressed entry keeps the method its source names.
        const zip_int32_t method = entry->compression == Compression::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        if (zip_set_file_compression(archive_.get(), static_cast<zip_uint64_t>(index), method, 0) != 0) {
            return std::unexpected(archive_error(archive_.get()));
        }
        zip_file_set_mtime(archive_.get(), static_cast<zip_uint64_t>(index), now, 0);
    }
    // A failed close leaves the archive open and owned here, so the deleter still discards it.
    if (zip_close(archive_.get()) != 0) return std::unexpected(archive_error(archive_.get()));
    // Letting the deleter run on the freed handle would free it twice. The writer is spent after
    // this.
    archive_.release();  // closed and freed by zip_close
    entries_.clear();
    return {};
}

}  // namespace converter_core
