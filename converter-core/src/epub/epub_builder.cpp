/*
 * Assembles an EPUB 3 book, with an NCX and a guide for older readers, inside a ZipArchiveWriter.
 * create() writes the fixed entries that must come first; the add functions then register each
 * path in the manifest and pass its bytes to the archive, and content documents also enter the
 * spine and, if they have an entry, the table of contents. finish() must come last, because it
 * writes the package document and both tables of contents from what was collected. Paths are held
 * relative to OEBPS/, the folder that also holds those three documents, so they serve directly as
 * hrefs.
 */
#include "engine/epub/epub_builder.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "common/file_io.hpp"
#include "common/uuid.hpp"
#include "engine/html/html_escaping.hpp"
#include "engine/html/xhtml_fixes.hpp"

namespace converter_core {
namespace {

// Goes into the documents without escaping, so it must stay free of markup characters.
constexpr std::string_view toc_name = "Table Of Contents";

// Serves element text and quoted attribute values alike. Characters that XML forbids have to be
// removed, since even a character reference to one makes the document ill-formed.
std::string xml_text(std::string_view text) {
    return escape_html_attribute(strip_invalid_xml_chars(text));
}

// Reading systems find the book through full-path, which must name the package document exactly as
// finish() stores it.
constexpr std::string_view container_xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles>
    <rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>
  </rootfiles>
</container>
)";

// Asks reading apps that know this file to use the fonts named in the book's own styles.
constexpr std::string_view display_options_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<display_options>\n"
    "  <platform name=\"*\">\n"
    "    <option name=\"specified-fonts\">true</option>\n"
    "  </platform>\n"
    "</display_options>\n";

// A tree of table-of-contents entries written as nested lists: an entry of a deeper level than
// the one before nests under it, whatever the gap.
template <typename Open, typename Close>
int write_nested(const std::vector<std::pair<std::size_t, int>>& entries, Open open, Close close) {
    // Levels on the stack rise strictly from bottom to top. Levels 1, 3, 2 give nestings 0, 1, 1:
    // the 3 sits directly under the 1, and the 2 closes the 3 and takes its place, so the returned
    // depth is 2.
    std::vector<int> stack;  // levels of the open entries
    int depth = 0;
    for (const auto& [index, level] : entries) {
        // An entry of the same level is closed too, which makes the new one its sibling.
        while (!stack.empty() && stack.back() >= level) {
            // close() counts the entry being closed, so its nesting is one higher than the value
            // open() got for the same entry.
            close(stack.size(), false);
            stack.pop_back();
        }
        open(index, stack.size());
        stack.push_back(level);
        depth = std::max(depth, static_cast<int>(stack.size()));
    }
    // Whatever is still open ends here, innermost first; the flag tells close() that no entry
    // follows.
    while (!stack.empty()) {
        close(stack.size(), true);
        stack.pop_back();
    }
    return depth;
}

// Deflating these saves almost nothing and costs most of the packing time.
bool is_compressed_picture(std::string_view media_type) {
    // Exact, case-sensitive comparison: other types, such as image/svg+xml, which is text, are
    // deflated.
    return media_type == "image/jpeg" || media_type == "image/png" || media_type == "image/gif" ||
           media_type == "image/webp";
}

}  // namespace

// Percent-encodes each byte outside the listed set and keeps "/" as the separator: "images/a
// b#1.png" becomes "images/a%20b%231.png". Without this, "#" or "?" would start a fragment or a
// query.
std::string path_to_href(const std::string& path) {
    std::string href;
    // Unsigned, so that bytes above 0x7F format as two hex digits: "é" in UTF-8 gives "%C3%A9".
    for (unsigned char c : path) {
        const bool safe =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("-._~/!$'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
        href += safe ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
    }
    return href;
}

std::expected<EpubBuilder, std::string> EpubBuilder::create(ZipArchiveWriter archive) {
    EpubBuilder builder(std::move(archive));
    using Compression = ZipArchiveWriter::Compression;
    // The EPUB container format wants this entry first and uncompressed, so that the file type can
    // be read at a fixed position. Nothing may be added to the archive before it.
    builder.archive_.add("mimetype", "application/epub+zip", Compression::Store);
    builder.archive_.add("META-INF/container.xml", std::string(container_xml), Compression::Deflate);
    builder.archive_.add("META-INF/com.apple.ibooks.display-options.xml", std::string(display_options_xml),
                         Compression::Deflate);
    // Random for each build, so the same content built twice has two identifiers. The package
    // document and the NCX both use this value and have to agree.
    builder.identifier_ = "urn:uuid:" + quirevane::common::random_uuid();
    // Cut to whole seconds in UTC, because dcterms:modified takes no fraction.
    builder.modified_ = fmt::format(
        "{:%Y-%m-%dT%H:%M:%SZ}", std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    return builder;
}

// The gate for everything added to the book. Callers run it before touching the archive, so a
// refused path leaves neither a manifest item nor a zip entry.
std::expected<void, std::string> EpubBuilder::add_manifest_item(const std::string& path,
                                                                const std::string& media_type,
                                                                const std::string& id_prefix) {
    // The search for ".." is a plain text search, so a name such as "a..b.css" is refused as well.
    if (path.empty() || path.front() == '/' || path.find("..") != std::string::npos) {
        return std::unexpected(fmt::format("invalid path in book: {}", path));
    }
    if (!paths_.insert(path).second) return std::unexpected(fmt::format("duplicate path in book: {}", path));
    // The number is the item's position in the whole manifest, not per prefix: a stylesheet
    // followed by a chapter gives "style_1" and "content_2". Items are only ever appended, so ids
    // stay unique, and the letters in front keep them valid as XML ids.
    manifest_.push_back({fmt::format("{}{}", id_prefix, manifest_.size() + 1), path, media_type, {}});
    return {};
}

std::expected<void, std::string> EpubBuilder::add_stylesheet(const std::string& path, std::string css) {
    if (auto added = add_manifest_item(path, "text/css", "style_"); !added) return added;
    archive_.add("OEBPS/" + path, std::move(css), ZipArchiveWriter::Compression::Deflate);
    return {};
}

std::expected<void, std::string> EpubBuilder::add_resource(const std::string& path, std::string data,
                                                           const std::string& media_type) {
    if (auto added = add_manifest_item(path, media_type, "resource_"); !added) return added;
    archive_.add("OEBPS/" + path, std::move(data),
                 is_compressed_picture(media_type) ? ZipArchiveWriter::Compression::Store
                                                   : ZipArchiveWriter::Compression::Deflate);
    return {};
}

std::expected<void, std::string> EpubBuilder::add_resource_file(const std::string& path,
                                                                const std::filesystem::path& file,
                                                                const std::string& media_type) {
    // Types worth deflating are read whole and go through add_resource(). The read comes before
    // registration, so a failed read leaves the manifest as it was.
    if (!is_compressed_picture(media_type)) {
        auto data = quirevane::common::read_whole_file(file);
        if (!data) return std::unexpected(data.error().message());
        return add_resource(path, std::move(*data), media_type);
    }
    if (auto added = add_manifest_item(path, media_type, "resource_"); !added) return added;
    // Already compressed pictures are handed over by file path, so their bytes are not loaded
    // here.
    archive_.add_file("OEBPS/" + path, file);
    return {};
}

std::expected<void, std::string> EpubBuilder::add_content(const std::string& path, std::string xhtml,
                                                          const std::optional<TocEntry>& toc,
                                                          bool is_title_page) {
    // A content document with MathML or inline SVG must say so in the manifest.
    std::string properties;
    // A text search, done before xhtml is moved into the archive. It relies on serialised markup,
    // where "<" in text is escaped, and on unprefixed names: "<m:math" would not be found. With
    // both present the value is "mathml svg".
    if (xhtml.find("<math") != std::string::npos) properties = "mathml";
    if (xhtml.find("<svg") != std::string::npos) properties += properties.empty() ? "svg" : " svg";
    if (auto added = add_manifest_item(path, "application/xhtml+xml", "content_"); !added) return added;
    archive_.add("OEBPS/" + path, std::move(xhtml), ZipArchiveWriter::Compression::Deflate);
    // back() is the item add_manifest_item() has just appended, so nothing may be added to the
    // manifest in between.
    manifest_.back().properties = std::move(properties);
    // The order of add_content() calls is the reading order of the book.
    spine_.push_back(manifest_.back().id);
    // A document without an entry is still in the reading order but is not listed. Levels are
    // forced into the heading range: 0 becomes 1 and 9 becomes 6.
    if (toc) toc_.push_back({toc->title, std::clamp(toc->level, 1, 6), path});
    // A later title page replaces an earlier one.
    if (is_title_page) title_page_path_ = path;
    return {};
}

std::string EpubBuilder::package_document() const {
    // unique-identifier refers to the dc:identifier element by its id, so the two "book-id" values
    // must change together. The creator is passed as a whole line, so an empty one leaves no empty
    // element behind.
    std::string opf = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"book-id\" "
        "xml:lang=\"{0}\">\n"
        "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
        "    <dc:identifier id=\"book-id\">{1}</dc:identifier>\n"
        "    <dc:title>{2}</dc:title>\n"
        "    <dc:language>{0}</dc:language>\n"
        "{5}"
        "    <meta property=\"dcterms:modified\">{3}</meta>\n"
        "    <meta name=\"generator\" content=\"{4}\"/>\n"
        "  </metadata>\n"
        "  <manifest>\n"
        "    <item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
        "    <item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n",
        xml_text(language_), identifier_, xml_text(title_), modified_, xml_text(generator_),
        creator_.empty() ? std::string() : "    <dc:creator>" + xml_text(creator_) + "</dc:creator>\n");
    for (const auto& item : manifest_) {
        // Two escapings in this order: first the path as a URL, then the result as XML. The
        // properties attribute is left out when empty.
        opf += fmt::format("    <item id=\"{}\" href=\"{}\" media-type=\"{}\"{}/>\n", item.id,
                           xml_text(path_to_href(item.path)), xml_text(item.media_type),
                           item.properties.empty() ? "" : " properties=\"" + item.properties + "\"");
    }
    // The toc attribute names the NCX item by its manifest id, which is how EPUB 2 readers find
    // their table of contents.
    opf += "  </manifest>\n  <spine toc=\"ncx\">\n";
    for (const auto& id : spine_) opf += fmt::format("    <itemref idref=\"{}\"/>\n", id);
    // Outside the reading order; in the spine so that the landmarks may point into it.
    opf += "    <itemref idref=\"nav\" linear=\"no\"/>\n";
    opf += "  </spine>\n  <guide>\n";
    opf += fmt::format("    <reference type=\"toc\" title=\"{}\" href=\"nav.xhtml\"/>\n", toc_name);
    if (title_page_path_) {
        opf += fmt::format("    <reference type=\"title-page\" title=\"Title Page\" href=\"{}\"/>\n",
                           xml_text(path_to_href(*title_page_path_)));
    }
    opf += "  </guide>\n</package>\n";
    return opf;
}

// Writes the table of contents for EPUB 2 readers. open() leaves its navPoint element open, so
// that deeper entries land inside it, and close() ends it.
std::string EpubBuilder::ncx_document() const {
    std::vector<std::pair<std::size_t, int>> entries;
    // Only indexes and levels go into the nesting; the callbacks fetch title and path from toc_ by
    // index.
    for (std::size_t i = 0; i < toc_.size(); ++i) entries.emplace_back(i, toc_[i].level);
    std::string points;
    int play_order = 0;
    const int depth = write_nested(
        entries,
        [&](std::size_t index, std::size_t nesting) {
            const auto& point = toc_[index];
            // The counter rises once per entry and serves as both id and playOrder, in document
            // order. Indentation is 4 spaces at the top and 2 more per nesting.
            points += fmt::format(
                "{0}<navPoint id=\"navPoint-{1}\" playOrder=\"{1}\">\n"
                "{0}  <navLabel><text>{2}</text></navLabel>\n"
                "{0}  <content src=\"{3}\"/>\n",
                std::string(4 + nesting * 2, ' '), ++play_order, xml_text(point.title),
                xml_text(path_to_href(point.path)));
        },
        [&](std::size_t nesting, bool) {
            // One less than the nesting passed in, so the end tag lines up with its start tag.
            points += std::string(4 + (nesting - 1) * 2, ' ') + "</navPoint>\n";
        });
    // dtb:uid repeats the package identifier. The depth is at least 1, even for a book without
    // entries.
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
        "  <head>\n"
        "    <meta name=\"dtb:uid\" content=\"{}\"/>\n"
        "    <meta name=\"dtb:depth\" content=\"{}\"/>\n"
        "    <meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
        "    <meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n"
        "  </head>\n"
        "  <docTitle><text>{}</text></docTitle>\n"
        "  <navMap>\n"
        "    <navLabel><text>{}</text></navLabel>\n"
        "{}"
        "  </navMap>\n"
        "</ncx>\n",
        identifier_, std::max(depth, 1), xml_text(title_), toc_name, points);
}

// Writes the EPUB 3 table of contents as nested lists, plus a hidden list of landmarks. An entry A
// with a child B becomes an li for A whose ol holds the li for B; both are closed when A is.
std::string EpubBuilder::navigation_document() const {
    std::vector<std::pair<std::size_t, int>> entries;
    for (std::size_t i = 0; i < toc_.size(); ++i) entries.emplace_back(i, toc_[i].level);
    std::string list;
    std::vector<bool> has_children;  // per open entry: whether its nested list was opened
    write_nested(
        entries,
        [&](std::size_t index, std::size_t nesting) {
            // The parent's list is opened only when its first child arrives, because an empty ol
            // is not valid in a navigation document. Later siblings find the flag set and join the
            // same list.
            if (nesting > 0 && !has_children[nesting - 1]) {
                list += "<ol>";
                has_children[nesting - 1] = true;
            }
            const auto& point = toc_[index];
            list += fmt::format("\n{}<li><a href=\"{}\">{}</a>", std::string(6 + nesting * 2, ' '),
                                xml_text(path_to_href(point.path)), xml_text(point.title));
            // Keeps one flag per open entry. The new entry starts without children, so its own
            // list is opened only if a deeper entry follows.
            has_children.resize(nesting + 1);
            has_children[nesting] = false;
        },
        [&](std::size_t nesting, bool) {
            // Ends the nested list only if one was opened, and before the li that holds it.
            // Shrinking the flags afterwards drops those of the closed entry.
            if (has_children[nesting - 1]) list += "</ol>";
            list += "</li>";
            has_children.resize(nesting - 1);
        });
    // "#toc" points to the nav element with that id in this same document.
    std::string landmarks =
        fmt::format("        <li><a epub:type=\"toc\" href=\"#toc\">{}</a></li>\n", toc_name);
    if (title_page_path_) {
        landmarks += fmt::format("        <li><a epub:type=\"titlepage\" href=\"{}\">Title Page</a></li>\n",
                                 xml_text(path_to_href(*title_page_path_)));
    }
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE html>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
        "lang=\"{0}\" xml:lang=\"{0}\">\n"
        "<head>\n"
        "  <meta charset=\"UTF-8\"/>\n"
        "  <meta name=\"generator\" content=\"{1}\"/>\n"
        "  <title>{2}</title>\n"
        "</head>\n"
        "<body>\n"
        "  <nav epub:type=\"toc\" id=\"toc\">\n"
        "    <h1>{2}</h1>\n"
        "    <ol>{3}\n"
        "    </ol>\n"
        "  </nav>\n"
        "  <nav epub:type=\"landmarks\" hidden=\"hidden\">\n"
        "    <h2>Landmarks</h2>\n"
        "      <ol>\n"
        "{4}"
        "      </ol>\n"
        "  </nav>\n"
        "</body>\n"
        "</html>\n",
        xml_text(language_), xml_text(generator_), toc_name, list, landmarks);
}

std::expected<void, ZipError> EpubBuilder::finish() {
    // Both tables of contents need at least one entry: a book whose documents are all untitled
    // lists its first document under the book's title.
    if (toc_.empty() && !spine_.empty()) {
        // The spine holds ids only, so the path of the first document is looked up in the
        // manifest; ids are unique, so one entry at most is added. This must happen before the two
        // tables of contents are written.
        for (const auto& item : manifest_) {
            if (item.id == spine_.front()) toc_.push_back({title_, 1, item.path});
        }
    }
    using Compression = ZipArchiveWriter::Compression;
    // These names are fixed elsewhere: container.xml points to content.opf, and the package
    // document lists toc.ncx and nav.xhtml.
    archive_.add("OEBPS/content.opf", package_document(), Compression::Deflate);
    archive_.add("OEBPS/toc.ncx", ncx_document(), Compression::Deflate);
    archive_.add("OEBPS/nav.xhtml", navigation_document(), Compression::Deflate);
    return archive_.finish();
}

}  // namespace converter_core
