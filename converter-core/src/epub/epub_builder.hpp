#pragma once

// The EPUB 3 container writer over a ZIP file: writes the OCF entries, keeps the manifest,
// spine and table of contents as documents are added, and finishes with the package document,
// the NCX and the navigation document.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/epub/zip_archive.hpp"

namespace converter_core {

struct TocEntry {
    std::string title;
    int level = 1;
};

class EpubBuilder {
public:
    // Takes a ZIP that holds nothing yet; writes "mimetype" and the two META-INF entries.
    static std::expected<EpubBuilder, std::string> create(ZipArchiveWriter archive);

    void set_title(std::string title) { title_ = std::move(title); }
    void set_generator(std::string generator) { generator_ = std::move(generator); }
    void set_language(std::string language) { language_ = std::move(language); }
    // The book's author; an empty text writes no creator.
    void set_creator(std::string creator) { creator_ = std::move(creator); }

    // Paths are relative to "OEBPS/".
    std::expected<void, std::string> add_stylesheet(const std::string& path, std::string css);
    // Pictures already compressed (JPEG, PNG, GIF, WebP) are stored, everything else deflated.
    std::expected<void, std::string> add_resource(const std::string& path, std::string data,
                                                  const std::string& media_type);
    // The same, the bytes read from `file` only when the book is written.
    std::expected<void, std::string> add_resource_file(const std::string& path,
                                                       const std::filesystem::path& file,
                                                       const std::string& media_type);
    // A content document in the spine; with a toc entry it is listed in the table of contents.
    std::expected<void, std::string> add_content(const std::string& path, std::string xhtml,
                                                 const std::optional<TocEntry>& toc, bool is_title_page);

    // Adds the package document, NCX and navigation document and writes the archive.
    std::expected<void, ZipError> finish();

private:
    struct ManifestItem {
        std::string id;
        std::string path;
        std::string media_type;
        std::string properties;  // the manifest's properties, such as "mathml"; may be empty
    };
    struct NavPoint {
        std::string title;
        int level;
        std::string path;
    };
    explicit EpubBuilder(ZipArchiveWriter archive) : archive_(std::move(archive)) {}
    std::expected<void, std::string> add_manifest_item(const std::string& path, const std::string& media_type,
                                                       const std::string& id_prefix);
    std::string package_document() const;
    std::string ncx_document() const;
    std::string navigation_document() const;

    ZipArchiveWriter archive_;
    std::string identifier_;
    std::string modified_;
    std::string title_;
    std::string generator_;
    std::string language_ = "en";
    std::string creator_;
    std::vector<ManifestItem> manifest_;
    std::unordered_set<std::string> paths_;  // of the manifest's items
    std::vector<std::string> spine_;         // manifest ids
    std::vector<NavPoint> toc_;
    std::optional<std::string> title_page_path_;
};

// A path as a URL in package documents: bytes outside the safe set percent-encoded.
std::string path_to_href(const std::string& path);

}  // namespace converter_core
