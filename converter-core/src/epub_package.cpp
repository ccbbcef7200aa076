/*
 * Builds an EPUB book from chapters and pictures and puts it into the output folder.
 * EpubPackage::open makes the folder and a builder holding the metadata and stylesheet; finish
 * then adds pictures, title page and chapters, takes the finished book from the builder as one
 * block of bytes and writes it through a hidden temporary file. write_epub_package runs the two in
 * turn. Trouble with folders and files comes back as a file error, trouble in the builder as a
 * processing error, while a picture that is missing or cannot be read is only logged and left out.
 */
#include "epub_package.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <re2/re2.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "engine_log.hpp"
#include "epub_documents.hpp"
#include "image_processor.hpp"
#include "parallel_for.hpp"
#include "utf8_text.hpp"
#include "uuid.hpp"

namespace converter_core {
namespace {

const std::string log_target = "converter_core::epub_generator";
constexpr std::string_view generator_text = "Quirevane (C++ with libzip)";
constexpr std::size_t max_stem_bytes = 200;

// A reference that stays inside the base folder: relative, no drive, no scheme, no "..".
bool is_local_reference(std::string_view reference) {
    // Joining an absolute path to the base folder would drop the base folder altogether, so a
    // leading separator is refused first.
    if (reference.empty() || reference.front() == '/' || reference.front() == '\\') return false;
    const auto colon = reference.find(':');
    if (colon != std::string_view::npos) return false;  // a drive letter or a scheme
    std::size_t start = 0;
    // Looks at each segment between slashes of either kind. In "images/../a.png" the first segment
    // ends at 6, the next starts at 7 and is "..", so the reference is refused; "a..b.png" is one
    // segment and passes.
    while (start <= reference.size()) {
        const auto end = reference.find_first_of("/\\", start);
        const auto segment =
            reference.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (segment == "..") return false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

// By the reference's extension; WebP is re-encoded afterwards.
std::string media_type_of(std::string_view reference) {
    // Without a dot rfind gives npos, and adding 1 wraps to 0, so the whole reference is compared
    // and falls through to the general type. The comparison is case-sensitive, like the pattern
    // that finds the references.
    const std::string_view extension = reference.substr(reference.rfind('.') + 1);
    if (extension == "png") return "image/png";
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    if (extension == "gif") return "image/gif";
    if (extension == "svg") return "image/svg+xml";
    if (extension == "webp") return "image/webp";
    return "application/octet-stream";
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    // Opened at the end, so that the position is the file's size and the string can be allocated
    // once. An empty file gives an empty string, not nullopt.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    std::string data(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(data.data(), size)) return std::nullopt;
    return data;
}

std::string os_error_text(int error) {
    return std::generic_category().message(error);
}

// Has no destructor: whoever receives it must close the descriptor and rename or unlink the path.
struct TemporaryFile {
    int descriptor;
    std::string path;
};

// Creates a fresh temporary file beside the book. Its mode is 0666 less the umask, as for any file
// the user's programs make (mkstemp would give 0600 and need a fixed mode afterwards).
std::expected<TemporaryFile, std::string> create_temporary_file(const std::filesystem::path& output_dir,
                                                                std::string_view output_file_name) {
    // Goes round again only when the random name is taken; any other error ends it.
    for (;;) {
        // "book.epub" becomes a name like ".book.epub.1a2b3c4d". It lies in the output folder
        // because a rename cannot cross file systems. At most it takes 1 + 200 + 5 + 1 + 8 = 215
        // bytes, within the usual limit of 255 for a file name.
        std::string path =
            (output_dir / ("." + book_file_name(output_file_name) + "." + random_uuid().substr(0, 8)))
                .string();
        // O_EXCL makes the call fail on an existing name instead of opening it, and O_CLOEXEC
        // keeps the descriptor out of programs started meanwhile.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) return TemporaryFile{descriptor, std::move(path)};
        if (errno != EEXIST) return std::unexpected(os_error_text(errno));
    }
}

// Writes the bytes to a temporary file beside the target and renames it into place without ever
// replacing an existing file; returns the path used.
std::expected<std::filesystem::path, std::string> write_new_file(const std::filesystem::path& output_dir,
                                                                 std::string_view output_file_name,
                                                                 const std::string& bytes) {
    auto created = create_temporary_file(output_dir, output_file_name);
    if (!created) return std::unexpected(created.error());
    const int descriptor = created->descriptor;
    const std::string temporary = std::move(created->path);
    std::size_t written = 0;
    // One write may take only part of the bytes, so the loop goes on from where the last one
    // stopped.
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        // A signal interrupted the call before anything was written: try the same range again.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // Saved at once, since close and unlink may overwrite errno.
            const int error = errno;
            ::close(descriptor);
            ::unlink(temporary.c_str());
            return std::unexpected(os_error_text(error));
        }
        written += static_cast<std::size_t>(count);
    }
    // The bytes must reach the disk before the rename; otherwise a crash could leave the final
    // name on an incomplete book.
    if (::fsync(descriptor) != 0 || ::close(descriptor) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(os_error_text(error));
    }
    // Tries "book.epub", then "book (2).epub" and so on. The rename itself finds out whether a
    // name is free, so no other program can take it between a check and the rename.
    for (int copy = 1;; ++copy) {
        const std::filesystem::path target = output_dir / book_file_name(output_file_name, copy);
        int result = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            // No atomic no-replace rename on this file system: a hard link refuses existing names too.
            result = ::link(temporary.c_str(), target.c_str());
            // The link gave the same file a second name, so the hidden one can go.
            if (result == 0) ::unlink(temporary.c_str());
        }
        if (result == 0) return target;
        // EEXIST moves on to the next copy number; any other failure would repeat for every name,
        // so it removes the temporary file and ends.
        if (errno != EEXIST) {
            const int error = errno;
            ::unlink(temporary.c_str());
            return std::unexpected(os_error_text(error));
        }
    }
}

}  // namespace

std::string book_file_name(std::string_view output_file_name, int copy) {
    std::string_view stem = output_file_name;
    std::string_view extension;
    // Only this exact lower-case ending counts as the extension. "book" stays without one, and in
    // "book.EPUB" the ending is part of the stem.
    if (stem.ends_with(".epub")) {
        extension = stem.substr(stem.size() - 5);
        stem.remove_suffix(5);
    }
    std::string cut(stem);
    if (cut.size() > max_stem_bytes) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character fills
        // bytes 199 to 201, byte 200 is a continuation and byte 199 is not, so the stem is cut to
        // 199 bytes and the character goes as a whole.
        std::size_t end = max_stem_bytes;
        while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) --end;
        cut.resize(end);
    }
    // A bare ".epub" ends up as "ebook.epub".
    if (cut.empty()) cut = "ebook";
    // Added after the cut, so that long names still differ by their number.
    if (copy > 1) cut += fmt::format(" ({})", copy);
    return cut + std::string(extension);
}

ImageMap collect_image_resources(const std::filesystem::path& base_dir, std::string_view text) {
    // Compiled once and kept. The value may contain neither kind of quote, so a match cannot run
    // on into the next attribute.
    static const RE2 reference_pattern("(?:src|href)=[\"']([^\"']+\\.(?:png|jpg|jpeg|gif|svg|webp))[\"']");
    const auto log = engine_logger(log_target);
    // Read in document order; the WebP re-encoding, the slow part, then runs side by side.
    std::vector<std::pair<std::string, ImageResource>> found;
    // Only a view of the text; each match moves its start past what was found, which is what ends
    // the loop.
    re2::StringPiece input(text.data(), text.size());
    std::string reference;
    while (RE2::FindAndConsume(&input, reference_pattern, &reference)) {
        const std::filesystem::path full_path = base_dir / reference;
        std::error_code error;
        // The reference is judged first, so a path outside the base folder is not even looked up.
        // The error_code form keeps a failed lookup from throwing.
        if (!is_local_reference(reference) || !std::filesystem::exists(full_path, error)) {
            log->warn("Image file not found: {}", full_path.string());
            continue;
        }
        auto data = read_file(full_path);
        if (!data) {
            log->warn("Failed to read image file: {}", full_path.string());
            continue;
        }
        found.emplace_back(reference, ImageResource{std::move(*data), media_type_of(reference)});
    }
    // The list no longer grows and each call changes only its own element, so the threads need no
    // lock.
    parallel_for(found.size(), [&](std::size_t i) {
        ImageResource& resource = found[i].second;
        if (resource.media_type != "image/webp") return;
        // A WebP that cannot be decoded keeps its bytes and its own type.
        const std::vector<std::uint8_t> bytes(resource.data.begin(), resource.data.end());
        if (auto jpeg = try_convert_webp_to_jpeg(bytes)) {
            resource.data.assign(jpeg->begin(), jpeg->end());
            // The key keeps its .webp ending, so the reference in the chapter text still matches;
            // only the media type tells what the bytes now are.
            resource.media_type = "image/jpeg";
        }
    });
    ImageMap images;
    for (auto& [key, resource] : found) {
        log->debug("Collected image resource: {}", key);
        // A picture named several times ends up as one map entry, the one read last. The key is
        // logged before it is moved away.
        images.insert_or_assign(std::move(key), std::move(resource));
    }
    return images;
}

std::expected<EpubPackage, ConverterError> EpubPackage::open(const std::string& title, bool include_math_css,
                                                             const EpubOptions& options,
                                                             std::filesystem::path output_dir,
                                                             std::string output_file_name) {
    // No folder name holds a NUL byte: the system calls would stop at it and put the book into a
    // shorter path than the one named.
    if (output_dir.native().find('\0') != std::string::npos)
        return std::unexpected(file_error("Failed to create output directory: " + os_error_text(ENOENT)));
    std::error_code error;
    // A folder that already exists is not an error.
    std::filesystem::create_directories(output_dir, error);
    if (error) return std::unexpected(file_error("Failed to create output directory: " + error.message()));
    std::string stylesheet = build_stylesheet(include_math_css, options.extra_css);

    auto archive = ZipArchiveWriter::create();
    if (!archive)
        return std::unexpected(processing_error("Failed to create ZIP library: " + archive.error()));
    auto builder = EpubBuilder::create(std::move(*archive));
    if (!builder)
        return std::unexpected(processing_error("Failed to create EPUB builder: " + builder.error()));
    // A book's title may not be empty in the package document: a blank title gets a fixed one.
    const std::string book_title = trim_white_space(title).empty() ? std::string(untitled_book_title) : title;
    builder->set_title(book_title);
    builder->set_generator(std::string(generator_text));
    builder->set_language("en");
    if (auto added = builder->add_stylesheet("stylesheet.css", std::move(stylesheet)); !added) {
        return std::unexpected(processing_error("Failed to add stylesheet: " + added.error()));
    }
    // Passes on the title after the fallback, so that finish can rely on it not being blank.
    return EpubPackage(std::move(*builder), book_title, options, std::move(output_dir),
                       std::move(output_file_name));
}

std::expected<std::string, ConverterError> EpubPackage::finish(const std::vector<EpubChapter>& chapters,
                                                               const std::filesystem::path& image_base_dir,
                                                               std::string_view image_scan_text) {
    const auto log = engine_logger(log_target);
    ImageMap images = collect_image_resources(image_base_dir, image_scan_text);
    log->info("Collected {} image resources", images.size());
    // The map is sorted by reference, so pictures are added in the same order whatever their place
    // in the text. The bytes are moved out, not copied.
    for (auto& [reference, resource] : images) {
        if (auto added = builder_.add_resource(reference, std::move(resource.data), resource.media_type);
            !added) {
            return std::unexpected(
                processing_error(fmt::format("Failed to add resource {}: {}", reference, added.error())));
        }
    }
    if (options_.include_title_page) {
        if (auto added = builder_.add_content("title.xhtml", title_page_xhtml(title_),
                                              TocEntry{"Title Page", 1}, true);
            !added) {
            return std::unexpected(processing_error("Failed to add title page: " + added.error()));
        }
    }
    // Files are numbered by position, counting untitled chapters too: the third chapter is number
    // 3 even if the second has no title.
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const EpubChapter& chapter = chapters[i];
        std::optional<TocEntry> toc;
        if (!chapter.title.empty()) toc = TocEntry{chapter.title, chapter.level};
        // An XHTML title element must not be empty: an untitled chapter's document carries the
        // book's title (it still has no table-of-contents entry).
        const std::string& document_title = chapter.title.empty() ? title_ : chapter.title;
        if (auto added = builder_.add_content(chapter_file_name(i + 1),
                                              chapter_xhtml(document_title, chapter.html, chapter.language),
                                              toc, false);
            !added) {
            return std::unexpected(
                processing_error(fmt::format("Failed to add chapter {}: {}", i + 1, added.error())));
        }
    }
    auto bytes = builder_.finish();
    if (!bytes) return std::unexpected(processing_error("Failed to generate EPUB: " + bytes.error()));

    // The first write of the book itself; a failure in any step above leaves no file behind, only
    // the folder.
    auto written = write_new_file(output_dir_, output_file_name_, *bytes);
    if (!written) return std::unexpected(file_error("Failed to write EPUB file: " + written.error()));
    const std::string path = written->string();
    std::error_code error;
    // The size serves only the log line. The book is already in place, so a failed lookup logs 0
    // and does not fail the call.
    const auto size = std::filesystem::file_size(*written, error);
    const std::uintmax_t bytes_written = error ? 0 : size;
    log->info("EPUB file created successfully: {} (size: {} bytes, {} KB)", path, bytes_written,
              bytes_written / 1024);
    return path;
}

std::expected<std::string, ConverterError> write_epub_package(
    const std::string& title, const std::vector<EpubChapter>& chapters, bool include_math_css,
    const EpubOptions& options, const std::filesystem::path& image_base_dir, std::string_view image_scan_text,
    const std::filesystem::path& output_dir, const std::string& output_file_name) {
    auto package = EpubPackage::open(title, include_math_css, options, output_dir, output_file_name);
    // Without an open package there is nothing to finish, so its error is passed on unchanged.
    if (!package) return std::unexpected(package.error());
    return package->finish(chapters, image_base_dir, image_scan_text);
}

}  // namespace converter_core
