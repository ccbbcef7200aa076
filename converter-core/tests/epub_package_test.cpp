/*
 * Builds books in scratch folders, opens the finished archives again and checks them from the
 * outside: the order and compression of the entries, the metadata and contents lists, the file's
 * name and mode, and in several tests the verdict of epubcheck. Most tests go through write_book,
 * which takes pictures from "work" and puts the book into "out", so a test places its picture
 * files before calling it. The later tests call the pieces below directly: file naming, the
 * builder, the picture collector and the document templates.
 */
#include "engine/epub/epub_package.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "book_reader.hpp"
#include "engine/engine_log.hpp"
#include "engine/epub/epub_documents.hpp"
#include "epub_check.hpp"
#include "log_capture.hpp"
#include "test_files.hpp"

namespace converter_core {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScratchFolder;

// The second title holds characters that must be escaped wherever it is written. Its body names a
// picture that a test has to create itself if it wants it in the book.
std::vector<EpubChapter> two_chapters() {
    return {{"One", "<p>first</p>", 1}, {"Two & <More>", "<p>second <img src=\"images/a.png\" /></p>", 1}};
}

// Writes a book with a title full of special characters and returns its path. A failure is
// recorded but not fatal, and the caller then gets an empty path. The text in scan is where
// picture references are looked for.
std::string write_book(const ScratchFolder& scratch, const std::vector<EpubChapter>& chapters,
                       EpubOptions options = {}, const std::string& scan = "") {
    auto path = write_epub_package("Book \"A\" & <B>", chapters, false, options, scratch.path() / "work",
                                   scan, scratch.path() / "out", "book.epub");
    EXPECT_TRUE(path.has_value()) << (path ? "" : display_converter_error(path.error()));
    return path.value_or("");
}

TEST(EpubPackage, WritesTheEntriesInTheFixedOrderWithMimetypeAndPicturesStored) {
    ScratchFolder scratch;
    testing::write_file(scratch.path() / "work/images/a.png", "png bytes");
    const std::string path = write_book(scratch, two_chapters(), {}, "<img src=\"images/a.png\">");
    EXPECT_EQ(path, (scratch.path() / "out" / "book.epub").string());
    // Read in the order of the archive, which the checks on the first entry depend on.
    const auto entries = testing::read_book(path);
    ASSERT_FALSE(entries.empty());
    // The EPUB container format wants this entry first and uncompressed, so that a reader can tell
    // the file type from its opening bytes.
    EXPECT_EQ(entries[0].name, "mimetype");
    EXPECT_TRUE(entries[0].stored);
    EXPECT_EQ(entries[0].content, "application/epub+zip");
    // Comparing the two truth values works both ways: the picture must be stored, and no other
    // entry after the first may be.
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].stored, entries[i].name == "OEBPS/images/a.png") << entries[i].name;
    // The package document and the two contents lists come last, after the chapters they name.
    EXPECT_THAT(
        testing::entry_names(path),
        ElementsAre("mimetype", "META-INF/container.xml", "META-INF/com.apple.ibooks.display-options.xml",
                    "OEBPS/stylesheet.css", "OEBPS/images/a.png", "OEBPS/title.xhtml",
                    "OEBPS/chapter_001.xhtml", "OEBPS/chapter_002.xhtml", "OEBPS/content.opf",
                    "OEBPS/toc.ncx", "OEBPS/nav.xhtml"));
    const auto contents = testing::book_contents(path);
    EXPECT_EQ(contents.at("META-INF/com.apple.ibooks.display-options.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<display_options>\n  <platform name=\"*\">\n"
              "    <option name=\"specified-fonts\">true</option>\n  </platform>\n</display_options>\n");
    EXPECT_THAT(contents.at("META-INF/container.xml"), HasSubstr("full-path=\"OEBPS/content.opf\""));
    EXPECT_EQ(contents.at("OEBPS/stylesheet.css"), base_stylesheet());
}

// The default options are used, so this book has a title page, and it is expected in the manifest,
// the guide and the navigation.
TEST(EpubPackage, PackageDocumentCarriesMetadataManifestSpineAndGuide) {
    ScratchFolder scratch;
    const auto contents = testing::book_contents(write_book(scratch, two_chapters()));
    const std::string& opf = contents.at("OEBPS/content.opf");
    EXPECT_THAT(opf, HasSubstr("version=\"3.0\""));
    // Quotes are escaped here as well, while the title element of a chapter leaves them as they
    // are.
    EXPECT_THAT(opf, HasSubstr("<dc:title>Book &quot;A&quot; &amp; &lt;B&gt;</dc:title>"));
    EXPECT_THAT(opf, HasSubstr("<dc:language>en</dc:language>"));
    EXPECT_THAT(opf, HasSubstr("<meta name=\"generator\" content=\"Quirevane ("));
    // Eight digits or colons stand for a time such as 08:15:30, and the Z marks it as UTC.
    EXPECT_THAT(opf, ::testing::ContainsRegex(
                         "<meta property=\"dcterms:modified\">[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z</meta>"));
    EXPECT_THAT(opf, HasSubstr("href=\"chapter_002.xhtml\" media-type=\"application/xhtml+xml\""));
    EXPECT_THAT(opf, HasSubstr("<reference type=\"title-page\" title=\"Title Page\" href=\"title.xhtml\"/>"));
    // The words after the file name restrict the search to manifest items, as the guide names the
    // title page too but without a media type there.
    EXPECT_LT(opf.find("title.xhtml\" media"), opf.find("chapter_001.xhtml\" media"));
    EXPECT_THAT(contents.at("OEBPS/toc.ncx"), HasSubstr("<text>Table Of Contents</text>"));
    EXPECT_THAT(contents.at("OEBPS/toc.ncx"), HasSubstr("<text>Two &amp; &lt;More&gt;</text>"));
    EXPECT_THAT(contents.at("OEBPS/nav.xhtml"), HasSubstr("<h1>Table Of Contents</h1>"));
    EXPECT_THAT(contents.at("OEBPS/nav.xhtml"), HasSubstr("<a href=\"title.xhtml\">Title Page</a>"));
    EXPECT_EQ(contents.count("OEBPS/toc.xhtml"), 0u);
}

// A chapter with an empty title has nothing to show in a contents list, yet it must still be read
// in its place.
TEST(EpubPackage, UntitledChaptersStayInTheSpineButNotInTheContents) {
    ScratchFolder scratch;
    const auto contents =
        testing::book_contents(write_book(scratch, {{"", "<p>front</p>", 1}, {"Named", "<p>x</p>", 1}}));
    // The untitled chapter. Its number is one higher than that of the first chapter in a book
    // without a title page, which is content_2.
    EXPECT_THAT(contents.at("OEBPS/content.opf"), HasSubstr("<itemref idref=\"content_3\"/>"));
    EXPECT_THAT(contents.at("OEBPS/nav.xhtml"), Not(HasSubstr("chapter_001.xhtml")));
    EXPECT_THAT(contents.at("OEBPS/nav.xhtml"), HasSubstr("chapter_002.xhtml"));
    // With no title of its own, the chapter document takes the book's.
    EXPECT_THAT(contents.at("OEBPS/chapter_001.xhtml"),
                HasSubstr("<title>Book \"A\" &amp; &lt;B&gt;</title>"));
}

// The levels go 1, 3, 1. The jump over level 2 must not open two lists at once, so the contents
// are two levels deep and not three.
TEST(EpubPackage, DeeperLevelsNestUnderTheEntryBefore) {
    ScratchFolder scratch;
    const auto contents = testing::book_contents(
        write_book(scratch, {{"A", "<p>a</p>", 1}, {"A.1", "<p>b</p>", 3}, {"B", "<p>c</p>", 1}},
                   {std::nullopt, false}));
    const std::string& nav = contents.at("OEBPS/nav.xhtml");
    // The search starts at the entry for A, which skips the outer list that opens before it.
    const auto nested = nav.find("<ol>", nav.find(">A</a>"));
    EXPECT_LT(nested, nav.find(">A.1</a>"));
    // The inner list and the item around it must be closed before B, or B would end up inside A.
    EXPECT_LT(nav.find("</ol></li>", nav.find(">A.1</a>")), nav.find(">B</a>"));
    EXPECT_THAT(contents.at("OEBPS/toc.ncx"), HasSubstr("dtb:depth\" content=\"2\""));
}

TEST(EpubPackage, WithoutTitlePageTheFirstChapterOpensTheSpine) {
    ScratchFolder scratch;
    // The second option, false, turns the title page off.
    const auto contents = testing::book_contents(write_book(scratch, two_chapters(), {std::nullopt, false}));
    EXPECT_EQ(contents.count("OEBPS/title.xhtml"), 0u);
    EXPECT_THAT(contents.at("OEBPS/content.opf"), Not(HasSubstr("title-page")));
    const std::string& opf = contents.at("OEBPS/content.opf");
    // Cutting the text at the spine pins down its first item, and not merely that the item occurs
    // somewhere.
    EXPECT_THAT(opf.substr(opf.find("<spine")),
                ::testing::StartsWith("<spine toc=\"ncx\">\n    <itemref idref=\"content_2\"/>"));
}

// The empty title and the one of blanks and a tab must act alike, since a package document needs a
// title with text in it.
TEST(EpubPackage, ABlankBookTitleBecomesUntitledAndTheBookStaysValid) {
    for (const std::string title : {"", " \t "}) {
        // A new folder for each title; in a shared one the second book would find its name taken.
        ScratchFolder scratch;
        const std::vector<EpubChapter> chapters{{"One", "<p>first</p>", 1}};
        // Called directly, because write_book sets a title of its own.
        auto path = write_epub_package(title, chapters, false, {}, scratch.path() / "work", "",
                                       scratch.path() / "out", "ebook.epub");
        ASSERT_TRUE(path.has_value()) << display_converter_error(path.error());
        const auto contents = testing::book_contents(*path);
        EXPECT_THAT(contents.at("OEBPS/content.opf"), HasSubstr("<dc:title>Untitled</dc:title>"));
        EXPECT_THAT(contents.at("OEBPS/title.xhtml"), HasSubstr("Untitled"));
        const auto report = quirevane::test_support::run_epubcheck(*path);
        EXPECT_TRUE(report.ran);
        EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
    }
}

TEST(EpubPackage, AnExistingBookIsNeverReplaced) {
    ScratchFolder scratch;
    testing::write_file(scratch.path() / "out/book.epub", "an older book");
    // The name is taken, so the copies count from 2: the first book written here is "book (2)" and
    // the next "book (3)".
    const std::string second = write_book(scratch, two_chapters());
    const std::string third = write_book(scratch, two_chapters());
    EXPECT_EQ(second, (scratch.path() / "out" / "book (2).epub").string());
    EXPECT_EQ(third, (scratch.path() / "out" / "book (3).epub").string());
    EXPECT_EQ(testing::read_text(scratch.path() / "out/book.epub"), "an older book");
    // No temporary file is left behind.
    std::size_t files = 0;
    // The listing includes hidden files, so a leftover temporary would make four: the older book
    // and the two new ones are three.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path() / "out"))
        ++files;
    EXPECT_EQ(files, 3u);
}

// The book's mode is what the user's umask allows, not a fixed 0644.
TEST(EpubPackage, TheBookFileModeFollowsTheUmask) {
    // Each expected mode is 0666 without the bits of the mask: 022 leaves 0644, 077 leaves 0600
    // and 002 leaves 0664.
    const std::vector<std::pair<mode_t, std::filesystem::perms>> cases = {
        {022, static_cast<std::filesystem::perms>(0644)},
        {077, static_cast<std::filesystem::perms>(0600)},
        {002, static_cast<std::filesystem::perms>(0664)},
    };
    for (const auto& [mask, expected] : cases) {
        ScratchFolder scratch;
        // The mask belongs to the whole process. It is put back right after the write and before
        // the assertion below, which could leave the test early and pass the changed mask on to
        // other tests.
        const mode_t saved = ::umask(mask);
        const std::string path = write_book(scratch, {{"One", "<p>first</p>", 1}});
        ::umask(saved);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(std::filesystem::status(path).permissions(), expected) << std::oct << mask;
        // The strictest mode must still give a book that the checker can open.
        if (mask == 077) {
            const auto report = quirevane::test_support::run_epubcheck(path);
            EXPECT_TRUE(report.ran);
            EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
        }
    }
}

// The limit is 200 bytes for the name before its extension, and the extension is added back
// afterwards. An empty stem becomes "ebook", but an empty name gains no extension.
TEST(BookFileName, EmptyAndOverLongStemsAndCopies) {
    // 198 letters and one two-byte é make exactly 200 bytes, so the second é is dropped whole.
    // Counted in characters, both would fit, so this row tells bytes from characters.
    const std::string long_stem(198, 'a');
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"book.epub", 1, "book.epub"},
        {".epub", 1, "ebook.epub"},
        {"", 1, "ebook"},
        {"book.epub", 2, "book (2).epub"},
        {long_stem + "éé.epub", 1, long_stem + "é.epub"},
        {std::string(250, 'x') + ".epub", 1, std::string(200, 'x') + ".epub"},
    };
    for (const auto& [name, copy, expected] : cases) EXPECT_EQ(book_file_name(name, copy), expected) << name;
}

TEST(EpubPackage, AnOutputFolderThatCannotBeMadeIsAFileError) {
    ScratchFolder scratch;
    // A plain file stands where the output path needs a folder, so the folder below it cannot be
    // created.
    testing::write_file(scratch.path() / "file", "x");
    auto no_folder = write_epub_package("T", two_chapters(), false, {}, scratch.path(), "",
                                        scratch.path() / "file/out", "b.epub");
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_EQ(no_folder.error().kind, ConverterError::Kind::File);
    // Just the beginning is compared, as the rest is the reason for the failure.
    EXPECT_TRUE(no_folder.error().detail.starts_with("Failed to create output directory: "));
}

// The system calls would stop at the NUL and put the book into "out" instead.
TEST(EpubPackage, AnOutputFolderHoldingANulIsNotFound) {
    ScratchFolder scratch;
    // The NUL is added as a string of length one, because a literal would end at it when appended.
    const std::filesystem::path named =
        scratch.path().string() + "/out" + std::string(1, '\0') + "/elsewhere";
    auto written = write_epub_package("T", two_chapters(), false, {}, scratch.path(), "", named, "b.epub");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, ConverterError::Kind::File);
    EXPECT_EQ(written.error().detail, "Failed to create output directory: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "out"));
}

// Pictures go in from their files unchanged and stored, SVG and text deflated; the hidden file the
// archive is written to is gone afterwards, and the book passes epubcheck.
TEST(EpubPackage, PicturesAreStoredFromTheirFilesAndNoTemporaryFileRemains) {
    ScratchFolder scratch;
    const std::filesystem::path data = QUIREVANE_TEST_DATA;
    // Needed before the copies, since copy_file does not create missing folders.
    std::filesystem::create_directories(scratch.path() / "work/images");
    std::filesystem::copy_file(data / "pixel.jpg", scratch.path() / "work/images/p.jpg");
    std::filesystem::copy_file(data / "pixel.png", scratch.path() / "work/images/g.png");
    const std::string jpeg_bytes = testing::read_text(data / "pixel.jpg");
    testing::write_file(scratch.path() / "work/images/v.svg",
                        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>");
    // The JPEG is named twice, but a path may be in the book once, so the collector has to merge
    // the two references before the builder sees them.
    const std::string text =
        "<img src=\"images/p.jpg\"/><img src=\"images/g.png\"/><img src=\"images/v.svg\"/><img "
        "src=\"images/p.jpg\"/>";
    const std::string path = write_book(scratch, {{"One", "<p>x</p>" + text, 1}}, {}, text);
    std::map<std::string, bool> stored;
    for (const auto& entry : testing::read_book(path)) {
        stored[entry.name] = entry.stored;
        if (entry.name == "OEBPS/images/p.jpg") EXPECT_EQ(entry.content, jpeg_bytes);
    }
    // JPEG and PNG data is compressed already and is stored; the SVG is text and gains from being
    // deflated.
    EXPECT_TRUE(stored.at("OEBPS/images/p.jpg"));
    EXPECT_TRUE(stored.at("OEBPS/images/g.png"));
    EXPECT_FALSE(stored.at("OEBPS/images/v.svg"));
    EXPECT_FALSE(stored.at("OEBPS/chapter_001.xhtml"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path() / "out"))
        names.push_back(entry.path().filename().string());
    // Hidden files are listed too, so the book's name standing alone shows that the temporary file
    // is gone.
    EXPECT_THAT(names, ElementsAre("book.epub"));
    const auto report = quirevane::test_support::run_epubcheck(path);
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
}

TEST(EpubBuilder, RefusesPathsThatRepeatOrLeaveTheBook) {
    ScratchFolder scratch;
    auto archive = ZipArchiveWriter::create(scratch.path() / "book.epub");
    ASSERT_TRUE(archive.has_value());
    // The builder takes over the archive by move; the local variable must not be used after this.
    auto builder = EpubBuilder::create(std::move(*archive));
    ASSERT_TRUE(builder.has_value());
    EXPECT_TRUE(builder->add_content("chapter_001.xhtml", "<x/>", std::nullopt, false).has_value());
    // The same path again is refused with an error that names it, and the first entry stays.
    auto repeated = builder->add_content("chapter_001.xhtml", "<x/>", std::nullopt, false);
    ASSERT_FALSE(repeated.has_value());
    EXPECT_EQ(repeated.error(), "duplicate path in book: chapter_001.xhtml");
    // One path climbs out of the book's folder and the other starts at the root; neither may
    // become an entry.
    EXPECT_FALSE(builder->add_resource("../up.png", "x", "image/png").has_value());
    EXPECT_FALSE(builder->add_resource("/abs.png", "x", "image/png").has_value());
    // The refusals above do not spoil the book: it can still be completed.
    EXPECT_TRUE(builder->finish().has_value());
}

// Eleven references give four pictures. One is a repeat, and the other six are skipped.
TEST(CollectImageResources, ReadsLocalReferencesAndSkipsTheRest) {
    ScratchFolder scratch;
    const auto base = scratch.path() / "work";
    testing::write_file(base / "images/a.png", "A");
    testing::write_file(base / "images/b.jpeg", "B");
    testing::write_file(base / "images/PHOTO.PNG", "C");
    // This file does exist, outside the base folder, so its absence from the result shows that the
    // path was refused and not just missing.
    testing::write_file(scratch.path() / "secret.png", "S");
    std::filesystem::copy_file(std::filesystem::path(QUIREVANE_TEST_DATA) / "pixel.webp",
                               base / "images/photo.webp");
    testing::write_file(base / "images/broken.webp", "not webp");
    quirevane::test_support::LogCapture capture(engine_logger("converter_core::epub_generator"));
    // Both kinds of quotes are accepted, and a link to a picture counts like an image.
    const std::string text =
        "<img src=\"images/a.png\"><img src='images/a.png'><a href=\"images/b.jpeg\">b</a>"
        "<img src=\"images/PHOTO.PNG\"><img src=\"../secret.png\"><img src=\"C:/pictures/a.png\">"
        "<img src=\"/etc/x.png\"><img src=\"https://x.test/a.png\"><img src=\"images/missing.gif\">"
        "<img src=\"images/photo.webp\"><img src=\"images/broken.webp\">";
    const ImageMap images = collect_image_resources(base, text);
    std::vector<std::string> keys;
    for (const auto& [key, resource] : images) keys.push_back(key);
    // A repeated reference has one key, and the keys come in sorted order. They remain the paths
    // as written in the text, so the chapters' references still match.
    EXPECT_THAT(keys,
                ElementsAre("images/a.png", "images/b.jpeg", "images/broken.webp", "images/photo.webp"));
    EXPECT_EQ(images.at("images/a.png").media_type, "image/png");
    EXPECT_EQ(images.at("images/b.jpeg").media_type, "image/jpeg");
    // The WebP picture is turned into a JPEG under its old name, so its media type no longer
    // follows from the extension.
    EXPECT_EQ(images.at("images/photo.webp").media_type, "image/jpeg");
    // JPEG data starts with the byte 0xFF. The cast is needed because char may be signed, and the
    // byte would then compare as -1.
    EXPECT_EQ(static_cast<unsigned char>(images.at("images/photo.webp").data[0]), 0xFF);
    // A WebP file that cannot be decoded is kept with its own bytes and type, and does not fail
    // the collection.
    EXPECT_EQ(images.at("images/broken.webp").media_type, "image/webp");
    EXPECT_EQ(images.at("images/broken.webp").data, "not webp");
    std::size_t not_found = 0;
    for (const auto& record : capture.records())
        not_found += record.message.starts_with("Image file not found: ");
    // Five of the six skipped references are logged this way.
    EXPECT_EQ(not_found, 5u);
    EXPECT_TRUE(collect_image_resources(base, "no pictures").empty());
}

TEST(EpubDocuments, StylesheetsTitlePageAndChapterDocuments) {
    // Asks for both optional parts, the formula styles and extra CSS from the caller.
    const std::string css = build_stylesheet(true, std::string("p { color: red; }"));
    EXPECT_TRUE(css.starts_with("/* EPUB Stylesheet */\nbody {\n    font-family: serif;\n"));
    EXPECT_THAT(
        css, HasSubstr("}\n\nh1 { font-size: 1.8em; }\nh2 { font-size: 1.5em; }\nh3 { font-size: 1.3em; }\n"
                       "h4 { font-size: 1.1em; }\n\np {\n"));
    // The extra CSS must follow the formula styles: of two rules of equal weight CSS applies the
    // later one, so the caller's can override the built-in ones.
    const auto math =
        css.find("\n\n/* Math formula styles */\n\n/* ---- Block-level (display) formulas ---- */\n");
    const auto extra = css.find("\n\n/* Additional styles */\np { color: red; }");
    EXPECT_NE(math, std::string::npos);
    EXPECT_LT(math, extra);
    EXPECT_TRUE(base_stylesheet().ends_with("input[type=\"checkbox\"] {\n    margin-right: 0.5em;\n}\n"));
    // With neither part asked for, nothing is appended, not even a heading or a blank line.
    EXPECT_EQ(build_stylesheet(false, std::nullopt), base_stylesheet());

    const std::string title_page = title_page_xhtml("A & \"B\" <C>");
    EXPECT_THAT(title_page, HasSubstr("    <title>A &amp; \"B\" &lt;C&gt;</title>\n"));
    EXPECT_THAT(title_page, HasSubstr("            Converted by Quirevane<br/>\n            \n        </p>"));
    EXPECT_TRUE(title_page.ends_with("</html>"));
    // The content is inserted as markup, unescaped, with line breaks kept as they are.
    EXPECT_EQ(chapter_xhtml("T", "<p>x</p>\n<p>y</p>"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html "
              "xmlns=\"http://www.w3.org/1999/xhtml\">\n"
              "<head>\n    <meta charset=\"UTF-8\"/>\n    <title>T</title>\n"
              "    <link rel=\"stylesheet\" type=\"text/css\" href=\"stylesheet.css\"/>\n</head>\n<body>\n"
              "<p>x</p>\n<p>y</p>\n</body>\n</html>");
    // Numbers are padded to at least three digits, and a longer one is written in full, so chapter
    // 1000 does not clash with another name.
    EXPECT_EQ(chapter_file_name(1), "chapter_001.xhtml");
    EXPECT_EQ(chapter_file_name(42), "chapter_042.xhtml");
    EXPECT_EQ(chapter_file_name(1000), "chapter_1000.xhtml");
}

}  // namespace
}  // namespace converter_core
