/*
 * Checks the helpers around one fetched page: its label and title, the extension and address of
 * its images, the folders and files it is written to, and the form its address takes in a log. The
 * string helpers are compared input against output. The folder tests each work inside a scratch
 * folder and depend on scope: a work folder lives as long as the object from prepare_work_dirs
 * unless keep() is called, and remove_abandoned_work_dirs deals with those left behind.
 */
#include "engine/urls/page_utilities.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/urls/log_redaction.hpp"
#include "engine/urls/work_dirs.hpp"
#include "test_files.hpp"

namespace converter_core {
namespace {

TEST(UrlLabel, HostAndPathWithoutPortQueryOrFragment) {
    EXPECT_EQ(url_label("https://example.com/"), "example.com");
    EXPECT_EQ(url_label("https://example.com"), "example.com");
    // Port, query and fragment are dropped while the path stays; a path that is only "/" adds
    // nothing, as in the first case.
    EXPECT_EQ(url_label("https://example.com:8080/a/b?x=1#f"), "example.com/a/b");
    EXPECT_EQ(url_label("word"), "word");
    // An address without a host comes back whole, as a plain word does.
    EXPECT_EQ(url_label("mailto:someone@example.com"), "mailto:someone@example.com");
}

TEST(ExtractHtmlTitle, FindsTheFirstTitle) {
    EXPECT_EQ(extract_html_title("<TITLE lang=en>  Home  </TITLE>"), "Home");
    // Only the ends are trimmed; a line feed between words is kept.
    EXPECT_EQ(extract_html_title("<title>Two\nlines</title>"), "Two\nlines");
    // A title of blanks alone counts as none, so callers get nullopt and not an empty string.
    EXPECT_EQ(extract_html_title("<title>  \n </title>"), std::nullopt);
    EXPECT_EQ(extract_html_title("<p>no title</p>"), std::nullopt);
    // Markup inside the title gives no title at all, neither "a" nor "abc".
    EXPECT_EQ(extract_html_title("<title>a<b>c</b></title>"), std::nullopt);
    EXPECT_EQ(extract_html_title("<title>A</title><title>B</title>"), "A");
}

struct ExtensionCase {
    const char* url;
    std::optional<std::string> content_type;
    const char* expected;
};

class ImageExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ImageExtension, FromAddressElseContentType) {
    EXPECT_EQ(image_extension_for(GetParam().url, GetParam().content_type), GetParam().expected);
}

// A known extension at the end of the address wins even over a different content type: a.svg sent
// as image/png is svg. A query behind the extension hides it, so a.png?w=2 is decided by the
// content type. That is matched whole and in small letters: a parameter, capitals or a stray byte
// make it unknown, and the answer falls back to jpg.
INSTANTIATE_TEST_SUITE_P(Cases, ImageExtension,
                         ::testing::Values(ExtensionCase{"https://h/a.JPEG", std::nullopt, "jpg"},
                                           ExtensionCase{"https://h/a.svg", "image/png", "svg"},
                                           ExtensionCase{"https://h/a.png?w=2", "image/webp", "webp"},
                                           ExtensionCase{"https://h/a.png?w=2", "image/jpeg", "jpg"},
                                           ExtensionCase{"https://h/a.png?w=2", std::nullopt, "jpg"},
                                           ExtensionCase{"https://h/a.png?w=2", "image/png; charset=binary",
                                                         "jpg"},
                                           ExtensionCase{"https://h/a.png?w=2", "IMAGE/PNG", "jpg"},
                                           ExtensionCase{"https://h/pic", "image/gif", "gif"},
                                           ExtensionCase{"https://h/pic", "image/svg+xml", "svg"},
                                           ExtensionCase{"https://h/pic", "image/png\x01", "jpg"}));

TEST(RewriteImageSources, MakesSourcesAbsoluteKeepingQuotes) {
    // Relative sources replace the last segment of this path, so pic.png lands in /articles/,
    // while /r.png starts from the host.
    auto base = Url::parse("https://news.example/articles/story.html");
    ASSERT_TRUE(base);
    struct Case {
        const char* html;
        const char* expected;
    };
    // Each pair fixes one rule: the quote character survives, "//" takes the scheme of the base,
    // and data: sources are left alone. An &amp; in a source is written back as a bare &, tags in
    // capitals are not touched, and a data-src with the same value is rewritten along with src.
    const Case cases[] = {
        {"<img src=\"pic.png\">", "<img src=\"https://news.example/articles/pic.png\">"},
        {"<img alt=x src='pic.png'>", "<img alt=x src='https://news.example/articles/pic.png'>"},
        {"<img src=\"//cdn.example/p.png\">", "<img src=\"https://cdn.example/p.png\">"},
        {"<img src=\"data:image/png;base64,AA\">", "<img src=\"data:image/png;base64,AA\">"},
        {"<img src=\"https://h/a?x=1&amp;y=2\">", "<img src=\"https://h/a?x=1&y=2\">"},
        {"<img src=\"https://h/a.png\">", "<img src=\"https://h/a.png\">"},
        {"<IMG SRC=\"pic.png\">", "<IMG SRC=\"pic.png\">"},
        {"<p>pic.png</p><img src=\"/r.png\" data-src=\"/r.png\">",
         "<p>pic.png</p><img src=\"https://news.example/r.png\" data-src=\"https://news.example/r.png\">"},
    };
    for (const auto& c : cases) EXPECT_EQ(rewrite_image_sources(c.html, *base), c.expected) << c.html;
}

TEST(WorkDirs, FreshFolderDeletedUnlessKept) {
    testing::ScratchFolder scratch;
    // The temporary folder is two levels below the scratch folder, so its parents must be created
    // too.
    ConversionConfig config{scratch.path() / "out", scratch.path() / "tmp" / "deeper", false};
    std::filesystem::path first_path;
    {
        auto first = prepare_work_dirs(config);
        // The same configuration a second time must give a new folder, or two conversions would
        // share their files.
        auto second = prepare_work_dirs(config);
        ASSERT_TRUE(first && second);
        EXPECT_NE(first->path(), second->path());
        EXPECT_TRUE(first->path().filename().string().starts_with(".tmp"));
        // Four characters of ".tmp" and six more make 10; the removal of abandoned folders goes by
        // this shape.
        EXPECT_EQ(first->path().filename().string().size(), 10u);
        // After keep() the object no longer deletes its folder, so first outlives the block and
        // second does not.
        first_path = first->keep();
        EXPECT_TRUE(std::filesystem::is_directory(second->path()));
    }
    EXPECT_TRUE(std::filesystem::is_directory(first_path));
    // One entry is left: the kept folder. The other went when its object left the block.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config.temp_dir), {}), 1);
}

TEST(WorkDirs, AbandonedWorkFoldersAreRemovedAndNothingElse) {
    testing::ScratchFolder scratch;
    ConversionConfig config{scratch.path() / "out", scratch.path() / "tmp", false};
    std::filesystem::path abandoned;
    {
        auto work_dir = prepare_work_dirs(config);
        ASSERT_TRUE(work_dir);
        // Keeping the folder past the block imitates a run that ended without cleaning up.
        abandoned = work_dir->keep();
        // A file inside makes the folder non-empty, so removing it must take its contents as well.
        ASSERT_TRUE(write_html_file(abandoned / "chapter_1.html", "<p>x</p>"));
    }
    const auto& temp = config.temp_dir;
    // Near misses of the name: ".tmpfolders" has seven characters after ".tmp" instead of six,
    // "tmpabcdef" lacks the dot.
    for (const auto* kept : {".tmpfolders", "tmpabcdef", "notes"})
        std::filesystem::create_directory(temp / kept);
    // This name has the right shape, 4 + 6 characters, but belongs to a file; only folders may go.
    ASSERT_TRUE(write_html_file(temp / ".tmpabcde1", "a file of that name"));
    // A link with a matching name must stay too, although it points to a folder path.
    std::filesystem::create_directory_symlink(scratch.path() / "out", temp / ".tmpLINK01");

    EXPECT_EQ(remove_abandoned_work_dirs(temp), 1U);
    EXPECT_FALSE(std::filesystem::exists(abandoned));
    for (const auto* kept : {".tmpfolders", "tmpabcdef", "notes", ".tmpabcde1", ".tmpLINK01"}) {
        // symlink_status looks at the link itself; a plain exists(path) would follow it and answer
        // for its target.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(temp / kept))) << kept;
    }
    // A temporary folder that does not exist yet counts as nothing to remove, not as a failure.
    EXPECT_EQ(remove_abandoned_work_dirs(scratch.path() / "missing"), 0U);
}

TEST(WorkDirs, TempDirThatCannotBeCreatedIsAnIoError) {
    testing::ScratchFolder scratch;
    // A regular file stands where a parent folder is needed, so creating "file/sub" must fail.
    const auto blocker = scratch.path() / "file";
    ASSERT_TRUE(write_html_file(blocker, "x"));
    auto result = prepare_work_dirs(ConversionConfig{scratch.path(), blocker / "sub", false});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ConverterError::Kind::Io);
}

TEST(WriteHtmlFile, WritesAndTruncatesAndReportsAMissingFolder) {
    testing::ScratchFolder scratch;
    const auto path = scratch.path() / "chapter_1.html";
    ASSERT_TRUE(write_html_file(path, "a much longer first text"));
    // The second text is shorter than the first, so a write that did not truncate would leave the
    // old tail behind it. Its last two bytes are one UTF-8 letter and must arrive unchanged.
    ASSERT_TRUE(write_html_file(path, "caf\xC3\xA9"));
    EXPECT_EQ(testing::read_text(path), "caf\xC3\xA9");
    // The writer does not create missing parent folders; it reports Kind::File, where a work
    // folder that cannot be made reports Kind::Io.
    auto failed = write_html_file(scratch.path() / "missing" / "x.html", "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ConverterError::Kind::File);
    EXPECT_TRUE(failed.error().detail.starts_with("Failed to create HTML file: ")) << failed.error().detail;
}

TEST(LogRedaction, HidesTheQueryOfSignedAddressesOnly) {
    EXPECT_EQ(loggable_url("https://b.example/o?X-Amz-Signature=abc&X-Amz-Date=1"),
              "https://b.example/o?[redacted]");
    // One telling parameter is enough to replace the whole query, and the fragment goes with it; a
    // query such as page=2 stays readable.
    EXPECT_EQ(loggable_url("https://h/p?token=t#frag"), "https://h/p?[redacted]");
    EXPECT_EQ(loggable_url("https://h/p?page=2"), "https://h/p?page=2");
    // The second argument is the address to look for inside the message; the words around it stay.
    EXPECT_EQ(loggable_text("Timeout fetching URL: https://h/p?sig=s", "https://h/p?sig=s"),
              "Timeout fetching URL: https://h/p?[redacted]");
}

TEST(LogRedaction, HidesTheUserNameAndPasswordOfAnAddress) {
    EXPECT_EQ(loggable_url("http://reader:s3cr3t@h/a.html"), "http://h/a.html");
    // Both rules apply to one address: the user part is cut and the query replaced.
    EXPECT_EQ(loggable_url("https://reader:s3cr3t@h/p?token=t"), "https://h/p?[redacted]");
    EXPECT_EQ(loggable_text("HTTP error 404 Not Found: Failed to fetch content from http://reader:s3cr3t@h/a",
                            "http://reader:s3cr3t@h/a"),
              "HTTP error 404 Not Found: Failed to fetch content from http://h/a");
}

}  // namespace
}  // namespace converter_core
