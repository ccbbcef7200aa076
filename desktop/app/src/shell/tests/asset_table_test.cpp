/*
 * Checks which embedded asset a request path leads to, which content type it gets, and how missing
 * or damaged data fails. The tests compress their own content with the Brotli encoder, pass it to
 * an AssetTable as views and compare what serve() gives back with the original text. Content types
 * and the decompressor are also tested on their own.
 */
#include "shell/asset_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/brotli_codec.hpp"

namespace quirevane::shell {
namespace {

std::string compress(std::string_view data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
    // Goes in as the room available and comes back as the bytes written, which is why the string
    // is cut to it afterwards.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                      reinterpret_cast<const uint8_t*>(data.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// A small front end: the table keeps views into these strings.
class AssetTableTest : public ::testing::Test {
protected:
    void add(std::string path, std::string content) {
        paths_.push_back(std::move(path));
        compressed_.push_back(compress(content));
    }
    // Makes the views from the strings as they are now. Call it after the last add(): a later one
    // can make the vectors grow and move the strings, which leaves the views in an earlier table
    // dangling.
    AssetTable table() {
        assets_.clear();
        for (std::size_t i = 0; i < paths_.size(); ++i) assets_.push_back({paths_[i], compressed_[i]});
        return AssetTable(assets_);
    }

    // The two lists run in parallel: the path at an index belongs to the compressed content at the
    // same index.
    std::vector<std::string> paths_, compressed_;
    std::vector<EmbeddedAsset> assets_;
};

TEST_F(AssetTableTest, ResolvesRequestPathsLikeASinglePageFrontEnd) {
    paths_.reserve(16);
    compressed_.reserve(16);
    add("/index.html", "<!DOCTYPE html><div id=app></div>");
    add("/assets/main-D5w575IV.js", "console.log('main')");
    add("/assets/main-M5pARQFv.css", "body{}");
    add("/about.html", "about");
    add("/docs/index.html", "docs");
    add("/assets/my file.css", "spaced");
    add("/assets/full-logo.svg", "<svg/>");
    auto assets = table();

    struct Case {
        std::string request, served_path, type, content;
    };
    // Covers the steps of the lookup: the exact path, the path without its trailing slash, with
    // ".html" added ("/about"), with "/index.html" added ("/docs"), and last the entry page.
    // Escapes are decoded, so "%20" finds the file with a space, while the invalid "%zz" ends at
    // the entry page. The type belongs to the asset served, not to the request.
    const Case cases[] = {
        {"/", "/index.html", "text/html", "<!DOCTYPE html><div id=app></div>"},
        {"", "/index.html", "text/html", "<!DOCTYPE html><div id=app></div>"},
        {"/library", "/index.html", "text/html", "<!DOCTYPE html><div id=app></div>"},
        {"/settings/deep/path", "/index.html", "text/html", "<!DOCTYPE html><div id=app></div>"},
        {"/assets/main-D5w575IV.js", "/assets/main-D5w575IV.js", "text/javascript", "console.log('main')"},
        {"/assets/main-D5w575IV.js/", "/assets/main-D5w575IV.js", "text/javascript", "console.log('main')"},
        {"/assets/main-M5pARQFv.css", "/assets/main-M5pARQFv.css", "text/css", "body{}"},
        {"/about", "/about.html", "text/html", "about"},
        {"/docs", "/docs/index.html", "text/html", "docs"},
        {"/docs/", "/docs/index.html", "text/html", "docs"},
        {"/assets/my%20file.css", "/assets/my file.css", "text/css", "spaced"},
        {"/assets/full-logo.svg", "/assets/full-logo.svg", "image/svg+xml", "<svg/>"},
        {"/assets/broken%zzescape", "/index.html", "text/html", "<!DOCTYPE html><div id=app></div>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto served = assets.serve(c.request);
        // Stops the test here on a failure, since the lines below read the value.
        ASSERT_TRUE(served.has_value());
        EXPECT_EQ(served->path, c.served_path);
        EXPECT_EQ(served->content_type, c.type);
        EXPECT_EQ(served->bytes, c.content);
    }
}

// Without an entry page an unknown path has nothing to fall back to, but an exact match is still
// served. Content that is not a Brotli stream gives an empty result from serve() and not raw
// bytes.
TEST_F(AssetTableTest, FailsWithoutAnEntryOrWithBrokenData) {
    add("/assets/app.js", "x");
    auto without_index = table();
    EXPECT_FALSE(without_index.serve("/library").has_value());
    EXPECT_TRUE(without_index.serve("/assets/app.js").has_value());

    const std::vector<EmbeddedAsset> broken = {{"/index.html", "not brotli at all"}};
    EXPECT_FALSE(AssetTable(broken).serve("/").has_value());
}

TEST(ContentType, FollowsExtensionThenFontSignature) {
    struct Case {
        std::string path, bytes, type;
    };
    // A known extension wins over the content: "/index.html" stays text/html although its bytes
    // start like a font. The ".ttf" sample starts with a zero byte, so its length of 8 is given
    // explicitly; without it the string would end up empty.
    const Case cases[] = {
        {"/a/KaTeX_Main-Regular.woff2", "wOF2....", "application/font-woff"},
        {"/a/KaTeX_Main-Regular.woff", "wOFF....", "application/font-woff"},
        {"/a/KaTeX_Main-Regular.ttf", std::string("\x00\x01\x00\x00rest", 8), "application/font-sfnt"},
        {"/a/font.otf", "OTTOrest", "application/font-sfnt"},
        {"/a/picture.png", "\x89PNG", "application/octet-stream"},
        {"/a/data.bin", "", "application/octet-stream"},
        {"/index.html", "wOF2", "text/html"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.path;
}

TEST(BrotliCodec, RoundTripsLargeDataAndRejectsTruncation) {
    std::string big;
    // Steps through the alphabet by seven, giving a, h, o, v, c and so on. Seven and 26 share no
    // factor, so all 26 letters appear before the pattern repeats.
    for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + i * 7 % 26);
    auto packed = compress(big);
    EXPECT_EQ(brotli_decompress(packed).value(), big);
    // Half a stream has to be reported as an error, not returned as the part that could be
    // unpacked.
    EXPECT_FALSE(brotli_decompress(std::string_view(packed).substr(0, packed.size() / 2)).has_value());
}

}  // namespace
}  // namespace quirevane::shell
