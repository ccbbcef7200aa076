/*
 * Collects a book's pictures and assembles its EPUB under a hidden name in the output folder, then
 * renames the finished file into place. EpubPackage::open prepares the folder, the archive, the
 * metadata and the stylesheet; finish then adds pictures, title page and chapters, writes the
 * archive and gives it its final name. The references found in the text select the pictures and
 * also serve as their paths in the book, so links in the chapters keep matching. A picture that
 * cannot be collected is logged and left out, while a failure to add or write something ends the
 * book with an error.
 */
#include "engine/epub/epub_package.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <re2/re2.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "common/file_io.hpp"
#include "common/utf8_text.hpp"
#include "common/uuid.hpp"
#include "engine/engine_log.hpp"
#include "engine/epub/epub_documents.hpp"
#include "engine/parallel_for.hpp"
#include "engine/pictures/image_processor.hpp"

namespace converter_core {
namespace {

const std::string log_target = "converter_core::epub_generator";
constexpr std::string_view generator_text = "Quirevane (C++ with libzip)";
// Leaves room for what is added to the stem: the hidden name takes at most 1 + 200 + 5 + 1 + 8 =
// 215 bytes, below the 255 that common file systems allow.
constexpr std::size_t max_stem_bytes = 200;

// A reference that stays inside the base folder: relative, no drive, no scheme, no "..".
bool is_local_reference(std::string_view reference) {
    // Joining a folder with an absolute path drops the folder, so a leading slash would lead out
    // of the base. The empty check must come first, because front() needs a character.
    if (reference.empty() || reference.front() == '/' || reference.front() == '\\') return false;
    const auto colon = reference.find(':');
    if (colon != std::string_view::npos) return false;  // a drive letter or a scheme
    std::size_t start = 0;
    // The bound includes size() so that a reference ending in a separator still gets its last,
    // empty segment; substr allows a start equal to the size.
    while (start <= reference.size()) {
        const auto end = reference.find_first_of("/\\", start);
        const auto segment =
            reference.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Only a whole segment counts: "a..b/c.png" passes, while "img/../c.png" is refused
        // although it would end up inside the folder.
        if (segment == "..") return false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

// By the reference's extension; WebP is re-encoded afterwards.
std::string media_type_of(std::string_view reference) {
    // Without a dot, rfind gives npos and adding 1 wraps to 0, so the whole reference is compared.
    // The comparison is case-sensitive: "PNG" gets the general type at the end.
    const std::string_view extension = reference.substr(reference.rfind('.') + 1);
    if (extension == "png") return "image/png";
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    if (extension == "gif") return "image/gif";
    if (extension == "svg") return "image/svg+xml";
    if (extension == "webp") return "image/webp";
    return "application/octet-stream";
}

bool is_readable(const std::filesystem::path& path) {
    // A readable folder passes this test too, so callers that need a file must check for that
    // separately.
    return ::access(path.c_str(), R_OK) == 0;
}

std::string os_error_text(int error) {
    return std::generic_category().message(error);
}

// The hidden name beside the book under which its archive is written.
std::filesystem::path temporary_book_path(const std::filesystem::path& output_dir,
                                          std::string_view output_file_name) {
    // The file sits in the output folder itself because a rename or hard link cannot cross file
    // systems. "Book.epub" becomes a name like ".Book.epub.1a2b3c4d".
    return output_dir /
           ("." + book_file_name(output_file_name) + "." + quirevane::common::random_uuid().substr(0, 8));
}

// Flushes the written archive to disk and renames it into place without ever replacing an
// existing file; returns the path used. The temporary file is gone afterwards either way.
std::expected<std::filesystem::path, std::string> place_without_replacing(
    const std::filesystem::path& temporary, const std::filesystem::path& output_dir,
    std::string_view output_file_name) {
    // The data is flushed before the rename, so that after a crash the final name does not stand
    // for a book whose contents never reached the disk.
    const int descriptor = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || ::fsync(descriptor) != 0) {
        // Saved at once, because close and unlink may overwrite errno.
        const int error = errno;
        if (descriptor >= 0) ::close(descriptor);
        ::unlink(temporary.c_str());
        return std::unexpected(os_error_text(error));
    }
    ::close(descriptor);
    // Tries "Book.epub", then "Book (2).epub", "Book (3).epub" and so on, until a name is free or
    // an error other than a taken name occurs.
    for (int copy = 1;; ++copy) {
        const std::filesystem::path target = output_dir / book_file_name(output_file_name, copy);
        // The kernel checks and renames in one step. A separate existence test would leave a gap
        // in which another process could create the same name.
        int result = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            // No atomic no-replace rename on this file system: a hard link refuses existing names too.
            result = ::link(temporary.c_str(), target.c_str());
            // After linking, the book has two names; removing the hidden one completes the move.
            if (result == 0) ::unlink(temporary.c_str());
        }
        if (result == 0) return target;
        // errno comes from the rename or, after the fallback, from the link. Both report a taken
        // name as EEXIST, which leads to the next copy number.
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
    // Only a lower-case ".epub" is split off and put back at the end. Any other ending counts as
    // part of the stem, and no extension is added to a name that lacks one.
    if (stem.ends_with(".epub")) {
        extension = stem.substr(stem.size() - 5);
        stem.remove_suffix(5);
    }
    std::string cut(stem);
    if (cut.size() > max_stem_bytes) {
        // Steps back while the first byte to be dropped is a UTF-8 continuation byte, so no
        // character is split. With a three-byte character at bytes 199 to 201, byte 200 is a
        // continuation, so the cut moves to 199 and drops the character whole.
        std::size_t end = max_stem_bytes;
        while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) --end;
        cut.resize(end);
    }
    // Reached for an empty name and for ".epub" alone, which becomes "ebook.epub".
    if (cut.empty()) cut = "ebook";
    // Added after the cut, so a long stem cannot push the number out and make every copy's name
    // the same.
    if (copy > 1) cut += fmt::format(" ({})", copy);
    return cut + std::string(extension);
}

void ImageReferences::add_from(std::string_view text) {
    // The group captures the whole path with its extension. Extensions match in lower case only
    // and must stand right before the closing quote, so "a.png?x=1" is not picked up. Compiled
    // once and shared by later calls.
    static const RE2 reference_pattern("(?:src|href)=[\"']([^\"']+\\.(?:png|jpg|jpeg|gif|svg|webp))[\"']");
    re2::StringPiece input(text.data(), text.size());
    std::string reference;
    while (RE2::FindAndConsume(&input, reference_pattern, &reference)) add(reference);
}

void ImageReferences::add(const std::string& reference) {
    // The set decides whether a reference is new; the vector keeps the order of first appearance,
    // which the set does not.
    if (seen_.insert(reference).second) in_order_.push_back(reference);
}

ImageMap collect_image_resources(const std::filesystem::path& base_dir, const ImageReferences& references) {
    const auto log = engine_logger(log_target);
    // Checked in document order, each reference once. Pictures stay in their files until the book
    // is written; only WebP, re-encoded as JPEG side by side, and SVG, a text, are read here.
    std::vector<std::pair<std::string, ImageResource>> found;
    for (const std::string& reference : references.in_order()) {
        const std::filesystem::path full_path = base_dir / reference;
        // Passing an error code keeps the file system checks from throwing, so one bad path costs
        // a picture and not the book.
        std::error_code error;
        if (!is_local_reference(reference) || !std::filesystem::exists(full_path, error)) {
            log->warn("Image file not found: {}", full_path.string());
            continue;
        }
        // Starts out backed by its file, with no data in memory.
        ImageResource resource{{}, media_type_of(reference), full_path};
        const bool read_now = resource.media_type == "image/webp" || resource.media_type == "image/svg+xml";
        if (!std::filesystem::is_regular_file(full_path, error) || !is_readable(full_path)) {
            log->warn("Failed to read image file: {}", full_path.string());
            continue;
        }
        if (read_now) {
            auto data = quirevane::common::read_whole_file(full_path);
            if (!data) {
                log->warn("Failed to read image file: {}", full_path.string());
                continue;
            }
            resource.data = std::move(*data);
            // An empty file field is what tells finish() to take the bytes from data instead.
            resource.file.reset();
        }
        found.emplace_back(reference, std::move(resource));
    }
    // Each call changes only its own element and the vector does not grow meanwhile, so no lock is
    // needed.
    parallel_for(found.size(), [&](std::size_t i) {
        ImageResource& resource = found[i].second;
        if (resource.media_type != "image/webp") return;
        // A WebP that cannot be decoded keeps its bytes and its own type.
        const std::vector<std::uint8_t> bytes(resource.data.begin(), resource.data.end());
        if (auto jpeg = try_convert_webp_to_jpeg(bytes)) {
            resource.data.assign(jpeg->begin(), jpeg->end());
            // Only the type and bytes change. The key keeps its ".webp" name, because the chapters
            // still refer to the picture by it.
            resource.media_type = "image/jpeg";
        }
    });
    ImageMap images;
    for (auto& [key, resource] : found) {
        // Logged before the key is moved into the map on the next step.
        log->debug("Collected image resource: {}", key);
        images.insert_or_assign(std::move(key), std::move(resource));
    }
    return images;
}

ImageMap collect_image_resources(const std::filesystem::path& base_dir, std::string_view text) {
    ImageReferences references;
    references.add_from(text);
    return collect_image_resources(base_dir, references);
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
    std::filesystem::create_directories(output_dir, error);
    // The error code is tested and not the return value, which is also false when the folder
    // already exists.
    if (error) return std::unexpected(file_error("Failed to create output directory: " + error.message()));
    std::string stylesheet = build_stylesheet(include_math_css, options.extra_css);

    // A hidden name already taken is tried again with another one.
    std::optional<ZipArchiveWriter> archive;
    std::filesystem::path temporary_path;
    // Only a taken name leads to another round, with a fresh random part. Any other error, or a
    // tenth taken name, gives up.
    for (int attempt = 1; !archive; ++attempt) {
        temporary_path = temporary_book_path(output_dir, output_file_name);
        auto created = ZipArchiveWriter::create(temporary_path);
        if (created) {
            archive.emplace(std::move(*created));
        } else if (created.error().kind != ZipError::Kind::Exists || attempt == 10) {
            return std::unexpected(processing_error("Failed to create ZIP library: " + created.error().text));
        }
    }
    auto builder = EpubBuilder::create(std::move(*archive));
    if (!builder)
        return std::unexpected(processing_error("Failed to create EPUB builder: " + builder.error()));
    // A book's title may not be empty in the package document: a blank title gets a fixed one.
    const std::string book_title =
        quirevane::common::trim_white_space(title).empty() ? std::string(untitled_book_title) : title;
    builder->set_title(book_title);
    builder->set_generator(std::string(generator_text));
    // The package language is fixed; a chapter in another language carries its own tag on its
    // body.
    builder->set_language("en");
    builder->set_creator(options.creator);
    // The path must stay equal to the href in the title page and chapter templates, or the pages
    // lose their styles.
    if (auto added = builder->add_stylesheet("stylesheet.css", std::move(stylesheet)); !added) {
        return std::unexpected(processing_error("Failed to add stylesheet: " + added.error()));
    }
    // Hands over the same title that went into the metadata, so the title page and untitled
    // chapters agree with it.
    return EpubPackage(std::move(*builder), book_title, options, std::move(output_dir),
                       std::move(output_file_name), std::move(temporary_path));
}

std::expected<std::string, ConverterError> EpubPackage::finish(std::vector<EpubChapter> chapters,
                                                               ImageMap images) {
    const auto log = engine_logger(log_target);
    log->info("Collected {} image resources", images.size());
    for (auto& [reference, resource] : images) {
        // A picture backed by a file is read only when the builder writes the book, so the file
        // must still be there at that point.
        auto added = resource.file
                         ? builder_.add_resource_file(reference, *resource.file, resource.media_type)
                         : builder_.add_resource(reference, std::move(resource.data), resource.media_type);
        if (!added) {
            return std::unexpected(
                processing_error(fmt::format("Failed to add resource {}: {}", reference, added.error())));
        }
    }
    // Added before the chapters so that it comes first in the spine.
    if (options_.include_title_page) {
        if (auto added = builder_.add_content("title.xhtml", title_page_xhtml(title_),
                                              TocEntry{"Title Page", 1}, true);
            !added) {
            return std::unexpected(processing_error("Failed to add title page: " + added.error()));
        }
    }
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        EpubChapter chapter = std::move(chapters[i]);  // freed once its document is made
        std::optional<TocEntry> toc;
        if (!chapter.title.empty()) toc = TocEntry{chapter.title, chapter.level};
        // An XHTML title element must not be empty: an untitled chapter's document carries the
        // book's title (it still has no table-of-contents entry).
        const std::string& document_title = chapter.title.empty() ? title_ : chapter.title;
        // File numbers start at 1 and count untitled chapters too. With an empty toc the chapter
        // still joins the reading order.
        if (auto added = builder_.add_content(chapter_file_name(i + 1),
                                              chapter_xhtml(document_title, chapter.html, chapter.language),
                                              toc, false);
            !added) {
            return std::unexpected(
                processing_error(fmt::format("Failed to add chapter {}: {}", i + 1, added.error())));
        }
    }
    // Must succeed before the file is placed: until then the archive under the hidden name is not
    // complete.
    if (auto finished = builder_.finish(); !finished) {
        // Trouble with the output is reported as a file error, all other ZIP trouble as a
        // processing error.
        if (finished.error().kind == ZipError::Kind::Output)
            return std::unexpected(file_error("Failed to write EPUB file: " + finished.error().text));
        return std::unexpected(processing_error("Failed to generate EPUB: " + finished.error().text));
    }
    auto written = place_without_replacing(temporary_path_, output_dir_, output_file_name_);
    if (!written) return std::unexpected(file_error("Failed to write EPUB file: " + written.error()));
    const std::string path = written->string();
    std::error_code error;
    const auto size = std::filesystem::file_size(*written, error);
    // The size serves only the log line, so failing to read it counts as 0 and does not fail a
    // book already in place.
    const std::uintmax_t bytes_written = error ? 0 : size;
    log->info("EPUB file created successfully: {} (size: {} bytes, {} KB)", path, bytes_written,
              bytes_written / 1024);
    return path;
}

std::expected<std::string, ConverterError> write_epub_package(
    const std::string& title, std::vector<EpubChapter> chapters, bool include_math_css,
    const EpubOptions& options, const std::filesystem::path& image_base_dir, std::string_view image_scan_text,
    const std::filesystem::path& output_dir, const std::string& output_file_name) {
    // Opened before the pictures are collected, so an unusable output folder is reported before
    // any picture is read or converted.
    auto package = EpubPackage::open(title, include_math_css, options, output_dir, output_file_name);
    if (!package) return std::unexpected(package.error());
    return package->finish(std::move(chapters), collect_image_resources(image_base_dir, image_scan_text));
}

}  // namespace converter_core
