#pragma once

// The package assembly both EPUB writers end in.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/books_in_progress.hpp"
#include "engine/converter_error.hpp"
#include "engine/epub/epub_builder.hpp"
#include "engine/epub/epub_documents.hpp"

namespace converter_core {

// The title of a book whose own title is empty or blank.
inline constexpr std::string_view untitled_book_title = "Untitled";

struct EpubChapter {
    std::string title;  // may be empty: then the chapter has no table-of-contents entry
    std::string html;   // XHTML body fragment, already repaired
    int level = 1;
    TextLanguage language;  // of the page the chapter came from; empty when unknown
};

struct EpubOptions {
    std::optional<std::string> extra_css;
    bool include_title_page = true;
    std::string creator;  // the book's author; empty: none
};

struct ImageResource {
    std::string data;  // empty when the bytes stay in `file`
    std::string media_type;
    std::optional<std::filesystem::path> file;  // packed from this file when set
};

// Relative path exactly as found in the scanned text -> the resource.
using ImageMap = std::map<std::string, ImageResource>;

// The picture references of src/href values, each once, in the order first found; texts are
// scanned one at a time and need not be joined.
class ImageReferences {
public:
    void add_from(std::string_view text);
    void add(const std::string& reference);
    const std::vector<std::string>& in_order() const { return in_order_; }

private:
    std::vector<std::string> in_order_;
    std::unordered_set<std::string> seen_;
};

// The pictures the references name, relative to `base_dir`, each file looked at once; missing,
// unreadable and outside references are logged and left out. WebP (re-encoded as JPEG) and SVG
// are read, the other pictures stay in their files until the book is written.
ImageMap collect_image_resources(const std::filesystem::path& base_dir, const ImageReferences& references);
ImageMap collect_image_resources(const std::filesystem::path& base_dir, std::string_view text);

// A book being assembled: opened (output folder, stylesheet, container, metadata) before the
// chapters are built, finished with them.
class EpubPackage {
public:
    static std::expected<EpubPackage, ConverterError> open(const std::string& title, bool include_math_css,
                                                           const EpubOptions& options,
                                                           std::filesystem::path output_dir,
                                                           std::string output_file_name);

    // Adds the images, title page and chapters, writes the file and returns its path. The file
    // never replaces another: an existing name gets " (2)", " (3)", ... before its extension.
    // The book's archive is written under a hidden name beside it and renamed into place.
    std::expected<std::string, ConverterError> finish(std::vector<EpubChapter> chapters, ImageMap images);

private:
    EpubPackage(EpubBuilder builder, std::string title, EpubOptions options, std::filesystem::path output_dir,
                std::string output_file_name, std::filesystem::path temporary_path)
        : builder_(std::move(builder)),
          title_(std::move(title)),
          options_(std::move(options)),
          output_dir_(std::move(output_dir)),
          output_file_name_(std::move(output_file_name)),
          temporary_path_(std::move(temporary_path)),
          in_progress_(temporary_path_) {}

    EpubBuilder builder_;
    std::string title_;
    EpubOptions options_;
    std::filesystem::path output_dir_;
    std::string output_file_name_;
    std::filesystem::path temporary_path_;
    BookInProgress in_progress_;  // so that a crash while writing leaves no hidden file for good
};

// All steps at once.
std::expected<std::string, ConverterError> write_epub_package(
    const std::string& title, std::vector<EpubChapter> chapters, bool include_math_css,
    const EpubOptions& options, const std::filesystem::path& image_base_dir, std::string_view image_scan_text,
    const std::filesystem::path& output_dir, const std::string& output_file_name);

// The file name a book is written under: the stem (the name without ".epub") cut to 200 bytes
// on a character boundary, "ebook" when empty; `copy` 2, 3, ... adds " (n)" to the stem.
std::string book_file_name(std::string_view output_file_name, int copy = 1);

}  // namespace converter_core
