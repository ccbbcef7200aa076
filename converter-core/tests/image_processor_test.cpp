/*
 * Feeds whole, cut, corrupt and oversized pictures to the engine's save and conversion functions,
 * then checks the returned reference or error and what lands on disk. Pictures enter by two save
 * roads, as data URL text or as raw bytes, and both answer with a path relative to the folder
 * above "images". The fixture makes that folder first, because the save functions report a file
 * error when it is missing. Hand-built headers stand for huge pictures, so size limits are tested
 * without large files. The later tests call the WebP converter, the decode budget and the HTML
 * address functions directly, with no folder.
 */
#include "engine/pictures/image_processor.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <thread>
#include <tuple>

#include "engine/engine_log.hpp"
#include "engine/pictures/decode_budget.hpp"
#include "engine/pictures/image_codecs.hpp"
#include "engine/pictures/picture_check.hpp"
#include "log_capture.hpp"
#include "test_files.hpp"
#include "webp_animation.hpp"

namespace converter_core {
namespace {

using ::testing::MatchesRegex;
using testing::ScratchFolder;

// EVP_EncodeBlock writes four characters for every three bytes begun, then a terminating NUL that
// its return value leaves out. The buffer therefore gets one extra character and is cut back
// afterwards: 4 bytes need 4 * 2 + 1 = 9, the call returns 8, and the string ends up with 8
// characters.
std::string base64(const std::vector<std::uint8_t>& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Copies the characters without a terminator. The tests also use it for text that is no SVG, such
// as "GIF8" or an HTML page.
std::vector<std::uint8_t> svg_bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The length is compared first, because std::equal with three iterators would read past the end of
// bytes shorter than the magic. Empty input is simply no match.
bool starts_with_bytes(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}
bool is_jpeg(const std::vector<std::uint8_t>& bytes) {
    return starts_with_bytes(bytes, {0xFF, 0xD8, 0xFF});
}
bool is_png(const std::vector<std::uint8_t>& bytes) {
    return starts_with_bytes(bytes, {0x89, 'P', 'N', 'G'});
}

// The smallest whole GIF: one pixel of a two-colour table.
std::vector<std::uint8_t> one_pixel_gif() {
    // The picture is 35 bytes long: 13 of signature and screen descriptor, 6 of colour table, the
    // image descriptor from offset 19, the code size at offset 29, a data block of length 2 at
    // offset 30, its terminator and the trailer. The tests that cut this GIF at 13 and at 32 bytes
    // depend on these offsets.
    return {'G',  'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0,    0,    0, 0xFF, 0xFF,
            0xFF, 0x2C, 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 0x01, 0, ';'};
}

// The minimum makes this a cut only; a plain resize to a larger count would pad the picture with
// zeros. The parameter is taken by value, so the caller's picture stays whole.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t keep) {
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

// An animated WebP whose canvas claims `width` x `height` pixels and whose one frame is the
// 1 x 1 picture of pixel.webp at the canvas's corner.
std::vector<std::uint8_t> animation_on_canvas(std::uint32_t width, std::uint32_t height) {
    // The first 12 bytes are the RIFF mark, the file size and the WEBP mark. A frame inside an
    // animation holds only the chunks that follow them, so the still picture is passed on from
    // byte 12.
    const auto still = testing::fixture("pixel.webp");
    return quirevane::test_support::webp_animation(
        width, height, 1, 1, std::vector<std::uint8_t>(still.begin() + 12, still.end()));
}

// Matches a random (version 4) UUID in lower case: the third group starts with 4 and the fourth
// with 8, 9, a or b. The dashes and group lengths are fixed, so a stored name with any other
// layout fails the match.
constexpr const char* uuid_pattern = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

// GoogleTest builds a new fixture object for each test, so one test's stored pictures are not seen
// by the emptiness checks of another.
class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override { images = *ensure_images_dir(scratch.path()); }
    // A reference already begins with "images/", so it is joined to the scratch folder and not to
    // the images folder.
    std::vector<std::uint8_t> saved(const std::string& reference) {
        return testing::read_bytes(scratch.path() / reference);
    }

    // Declared before the images path, which SetUp derives from it. It plays the part of the
    // folder that references are relative to.
    ScratchFolder scratch;
    std::filesystem::path images;
};

TEST_F(ImageFiles, EnsureImagesDirCreatesTheFolderAndAcceptsAnExistingOne) {
    EXPECT_EQ(images, scratch.path() / "images");
    EXPECT_TRUE(std::filesystem::is_directory(images));
    // A second call on the same root has to succeed, since the folder is already there from SetUp.
    EXPECT_TRUE(ensure_images_dir(scratch.path()).has_value());
    // A regular file where the root folder should be makes it impossible to create anything
    // beneath it, which forces the error path without touching permissions.
    testing::write_file(scratch.path() / "blocked", "a file");
    auto failed = ensure_images_dir(scratch.path() / "blocked");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, ConverterError::Kind::File);
    EXPECT_TRUE(failed.error().detail.starts_with("Failed to create images directory: "))
        << failed.error().detail;
}

TEST_F(ImageFiles, DataUrlPicturesAreStoredByTheTypeOfTheirBytesWhateverTheHeaderSays) {
    const std::string png = base64(testing::fixture("pixel.png"));
    const std::string jpeg = base64(testing::fixture("pixel.jpg"));
    // Each row holds a header, a payload and the expected extension. The headers disagree with the
    // payload on purpose, in type, in letter case or by naming no picture type, and the empty
    // header makes the input bare base64. The extension follows the payload in each row.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"data:image/png;base64,", png, "png"},
        {"data:image/jpeg;base64,", png, "png"},
        {"data:image/gif;base64,", png, "png"},
        {"data:image/PNG;base64,", png, "png"},
        {"data:text/plain;base64,", png, "png"},
        {"data:image/x-icon;base64,", png, "png"},
        {"", png, "png"},
        {"data:image/png;base64,", jpeg, "jpg"},
        {"data:image/svg+xml;base64,", jpeg, "jpg"},
    };
    for (const auto& [header, payload, extension] : cases) {
        auto reference = save_data_url_image(header + payload, "tab_2_img_3", images);
        ASSERT_TRUE(reference.has_value()) << header;
        // MatchesRegex has to match the whole string, so this also shows that nothing stands
        // before "images/" or after the extension.
        EXPECT_THAT(*reference,
                    MatchesRegex(std::string("images/") + uuid_pattern + "_tab_2_img_3\\." + extension))
            << header;
        // Encoding the stored bytes again and comparing them with the payload shows that PNG and
        // JPEG are written byte for byte, without being encoded anew.
        EXPECT_EQ(base64(saved(*reference)), payload) << header;
    }
}

TEST_F(ImageFiles, DataUrlFailures) {
    struct Case {
        std::string input;
        std::string detail_prefix;
    };
    // The base64 rows each break one rule: a line break inside the payload, 7 characters where a
    // multiple of four is needed, the URL alphabet's "-" and "_", and leftover bits that are not
    // zero. In the last, "QR==" gives the byte 0x41 and leaves the bits 0001, while the strict
    // form of that byte is "QQ==". The first row has no comma, and the rest decode but hold no
    // acceptable picture.
    const std::vector<Case> cases = {
        {"data:image/png;base64", "Invalid data URL format"},
        {"data:image/png;base64,iVBO\nRw0K", "Failed to decode base64 image: "},
        {"data:image/png;base64,iVBORw0", "Failed to decode base64 image: "},
        {"data:image/png;base64,ab-_", "Failed to decode base64 image: "},
        {"data:image/png;base64,QR==", "Failed to decode base64 image: "},
        {"not base64 at all!", "Failed to decode base64 image: "},
        {"data:image/png;base64," + base64(svg_bytes("<svg><rect>")),
         "Picture not saved: SVG picture is not a well-formed SVG document"},
        {"data:image/svg+xml,%3Csvg%3E%3Crect%3E",
         "Picture not saved: SVG picture is not a well-formed SVG document"},
        {"data:image/png,%89PNG", "Picture not saved: not a picture of a type a book can hold"},
        {"data:image/png;base64,", "Picture not saved: not a picture of a type a book can hold"},
        {"data:image/png;base64," + base64(svg_bytes("GIF8")),
         "Picture not saved: not a picture of a type a book can hold"},
    };
    // Only the start of the message is compared, since what follows a prefix ending in a colon is
    // the detail of the particular failure.
    for (const auto& [input, prefix] : cases) {
        auto result = save_data_url_image(input, "p", images);
        ASSERT_FALSE(result.has_value()) << input;
        EXPECT_EQ(result.error().kind, ConverterError::Kind::Processing) << input;
        EXPECT_TRUE(result.error().detail.starts_with(prefix)) << input << " -> " << result.error().detail;
    }
    // Compared in full, unlike in the loop, to pin that this message carries nothing after its
    // fixed text.
    EXPECT_EQ(save_data_url_image("data:image/png;base64", "p", images).error().detail,
              "Invalid data URL format");
    // A refused picture must leave no file behind, not even an empty one, so the folder is checked
    // after all the failures.
    EXPECT_TRUE(std::filesystem::is_empty(images));
}

TEST_F(ImageFiles, AnSvgIsStoredSanitisedOnBothSaveRoadsUnderAnyLabel) {
    // Script sits in three places here: an event attribute, a script element and a link address.
    // All of them contain the word "steal", so one search of the stored text covers the three.
    const std::string markup =
        "<svg xmlns='http://www.w3.org/2000/svg' onload='steal()'><script>steal()</script>"
        "<a href='javascript:steal()'><rect width='3' height='1'/></a></svg>";
    // A byte order mark, blank lines and an XML declaration come before the root element.
    // Recognising the type must look past them, or this text would be refused as no picture.
    const std::string padded_markup = "\xEF\xBB\xBF \r\n\t<?xml version='1.0' encoding='UTF-8'?>\n" + markup;
    const auto hostile = svg_bytes(markup);
    const auto padded = svg_bytes(padded_markup);
    // The same drawing goes through base64, percent-encoded and plain data URLs and through the
    // binary road, with right, wrong and absent labels. A label of image/png must not let the
    // markup through unsanitised.
    const std::vector<std::expected<std::string, ConverterError>> saves = {
        save_data_url_image("data:image/svg+xml;base64," + base64(hostile), "d", images),
        save_data_url_image("data:image/svg+xml," + testing::percent_encoded(markup), "d", images),
        save_data_url_image("data:image/svg+xml;charset=utf-8," + testing::percent_encoded(padded_markup),
                            "d", images),
        save_data_url_image("data:image/svg+xml;utf8," + markup, "d", images),
        save_data_url_image("data:image/png;base64," + base64(padded), "d", images),
        save_data_url_image("data:image/png;base64," + base64(hostile), "d", images),
        save_data_url_image(base64(hostile), "d", images),
        save_binary_image(hostile, "b", "image/svg+xml", images),
        save_binary_image(hostile, "b", "image/png", images),
        save_binary_image(hostile, "b", std::nullopt, images),
        save_binary_image(padded, "b", std::nullopt, images),
        save_binary_image(padded, "b", "image/svg+xml", images),
    };
    for (const auto& reference : saves) {
        // GoogleTest evaluates the streamed message only when the assertion fails, so error() is
        // not read from a reference that holds a value.
        ASSERT_TRUE(reference.has_value()) << display_converter_error(reference.error());
        EXPECT_TRUE(reference->ends_with(".svg")) << *reference;
        const auto stored = saved(*reference);
        const std::string text(stored.begin(), stored.end());
        // The source wrote its attributes in single quotes. Finding them in double quotes shows
        // that the file was written out anew from the parsed drawing, and that the harmless shape
        // survived.
        EXPECT_THAT(text, ::testing::HasSubstr("<rect width=\"3\" height=\"1\"/>"));
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("steal"))) << text;
    }
    auto refused = save_binary_image(svg_bytes("<svg><rect>"), "b", "image/svg+xml", images);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().detail, "Picture not saved: SVG picture is not a well-formed SVG document");
}

TEST_F(ImageFiles, BareBase64IsSavedByTheTypeOfItsBytes) {
    auto bare = save_data_url_image(base64(testing::fixture("pixel.png")), "bare", images);
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE(bare->ends_with("_bare.png")) << *bare;
}

TEST_F(ImageFiles, WebpIsStoredAsJpegAndAnUndecodableOneIsRefused) {
    auto webp =
        save_data_url_image("data:image/webp;base64," + base64(testing::fixture("pixel.webp")), "w", images);
    ASSERT_TRUE(webp.has_value());
    EXPECT_TRUE(webp->ends_with("_w.jpg")) << *webp;
    EXPECT_TRUE(is_jpeg(saved(*webp)));

    // Kept as it is, it would be packed as image/webp, a type a book may not declare without a
    // fallback.
    const std::vector<std::uint8_t> broken = {'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'E', 'B', 'P', 0, 0};
    auto refused = save_data_url_image("data:image/webp;base64," + base64(broken), "w", images);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ConverterError::Kind::Processing);
    EXPECT_THAT(refused.error().detail,
                ::testing::StartsWith("Picture not saved: WebP picture could not be converted: "));
}

// The smallest header of each type that declares `width` x `height` pixels.
std::vector<std::uint8_t> header_declaring(std::string_view type, std::uint32_t width, std::uint32_t height) {
    // Most significant byte first, as PNG and JPEG store numbers: 640 in two bytes becomes 0x02,
    // 0x80.
    auto be = [](std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // Least significant byte first, as GIF, BMP and WebP store numbers: 640 in two bytes becomes
    // 0x80, 0x02.
    auto le = [](std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    std::vector<std::uint8_t> out;
    if (type == "png") {
        // The signature is followed by the IHDR chunk's length of 13 and its name. Width and
        // height take 8 of the 13 bytes and the insert below adds the other 5, so the data is
        // complete but the chunk's checksum is absent.
        out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        be(out, width, 4);
        be(out, height, 4);
        out.insert(out.end(), {8, 6, 0, 0, 0});
    } else if (type == "gif") {
        out = {'G', 'I', 'F', '8', '9', 'a'};
        le(out, width, 2);
        le(out, height, 2);
        out.insert(out.end(), {0, 0, 0});
    } else if (type == "jpeg") {
        // A four-byte APP0 segment stands before the frame header, so a reader has to step over a
        // segment by its length to find the size. JPEG stores the height before the width, the
        // reverse of the other formats here. The frame header's length of 11 covers itself, the
        // precision, both sizes and one component.
        out = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xC2, 0, 11, 8};
        be(out, height, 2);
        be(out, width, 2);
        out.insert(out.end(), {1, 1, 0x11, 0});
    } else if (type == "bmp") {
        // The 14-byte file header gives 54 as the start of the pixels, and a 40-byte info header
        // follows it. The fields written by hand end at byte 30, and the resize fills the
        // remaining 24 bytes with zeros.
        out = {'B', 'M'};
        le(out, 0, 4);
        le(out, 0, 4);
        le(out, 54, 4);
        le(out, 40, 4);
        le(out, width, 4);
        le(out, height, 4);
        le(out, 1, 2);
        le(out, 24, 2);
        out.resize(54, 0);
    } else if (type == "webp") {  // lossless bitstream: 14-bit sizes minus one
        out = {'R', 'I', 'F', 'F', 26, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 5, 0, 0, 0, 0x2F};
        // The shift binds tighter than the bitwise or, so the height lands in bits 14 to 27, above
        // the width. For 16384 x 16384 both parts are 16383 and the result is 0x0FFFFFFF. A size
        // of zero would wrap round and spoil both fields.
        const std::uint32_t bits = (width - 1) | (height - 1) << 14;
        le(out, bits, 4);
        out.resize(34, 0);
    }
    return out;
}

TEST_F(ImageFiles, APictureOverThePixelCapIsRefusedFromItsHeader) {
    struct Case {
        std::string type;
        std::uint32_t width;
        std::uint32_t height;
    };
    // The BMP comes closest to the cap with 56 million pixels and the PNG has 60 million. GIF and
    // WebP use the largest size their fields can state, 65535 and 16384 a side.
    const std::vector<Case> cases = {
        {"png", 10000, 6000}, {"gif", 65535, 65535},  {"jpeg", 60000, 60000},
        {"bmp", 8000, 7000},  {"webp", 16384, 16384},
    };
    for (const auto& c : cases) {
        // There is no pixel data behind these headers, so an attempt to decode them would fail
        // with some other message. The text about the limit therefore shows that the size check
        // comes first.
        const auto bytes = header_declaring(c.type, c.width, c.height);
        // Checks that the size is read correctly before the refusals are examined, so that a
        // refusal cannot pass because of a misread header.
        const auto size = declared_pixel_size(bytes);
        ASSERT_TRUE(size.has_value()) << c.type;
        EXPECT_EQ(size->width, c.width) << c.type;
        EXPECT_EQ(size->height, c.height) << c.type;
        for (const auto& saved_reference :
             {save_binary_image(bytes, "big", std::nullopt, images),
              save_data_url_image("data:image/png;base64," + base64(bytes), "big", images)}) {
            ASSERT_FALSE(saved_reference.has_value()) << c.type;
            EXPECT_THAT(
                saved_reference.error().detail,
                ::testing::StartsWith(fmt::format(
                    "Picture not saved: picture of {}x{} pixels is over the limit", c.width, c.height)));
        }
        // This function gives its error as the text itself, where the save functions wrap it in a
        // ConverterError with a kind and a detail.
        const auto fetched = book_picture(bytes, std::nullopt, "");
        ASSERT_FALSE(fetched.has_value()) << c.type;
        EXPECT_THAT(fetched.error(), ::testing::HasSubstr("over the limit")) << c.type;
    }
    EXPECT_TRUE(std::filesystem::is_empty(images));
    // Within the cap, the same headers tell their sizes and a real picture is still saved.
    EXPECT_EQ(declared_pixel_size(header_declaring("jpeg", 640, 480))->pixels(), 640u * 480u);
    EXPECT_EQ(declared_pixel_size(testing::fixture("pixel.jpg"))->pixels(), 1u);
    EXPECT_EQ(declared_pixel_size(testing::fixture("animated.webp")).has_value(), true);
    // Three bytes are enough to name the type but not to hold a size, so the answer must be empty
    // instead of a read past the end.
    EXPECT_EQ(declared_pixel_size({'B', 'M', 0}), std::nullopt);
}

TEST_F(ImageFiles, BinaryImageTypeComesFromItsBytesWhateverTheDeclaredType) {
    const auto png = testing::fixture("pixel.png");
    const auto jpeg = testing::fixture("pixel.jpg");
    const std::vector<std::uint8_t> gif = one_pixel_gif();
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> content_type;
        std::string extension;
    };
    // The extension names the stored form, not the form that came in: BMP ends as png and WebP as
    // jpg under any label listed here. An empty label, or one with a parameter after a semicolon,
    // changes nothing either.
    const std::vector<Case> cases = {
        {png, std::nullopt, "png"},
        {jpeg, std::nullopt, "jpg"},
        {gif, std::nullopt, "gif"},
        {jpeg, "image/png", "jpg"},
        {png, "image/jpeg", "png"},
        {png, "image/png; charset=binary", "png"},
        {png, "", "png"},
        {gif, "image/webp", "gif"},
        {png, "image/svg+xml", "png"},
        {svg_bytes("<svg xmlns='http://www.w3.org/2000/svg'/>"), "image/svg+xml", "svg"},
        {svg_bytes("<svg xmlns='http://www.w3.org/2000/svg'/>"), "image/png", "svg"},
        {svg_bytes("\xEF\xBB\xBF\n <svg xmlns='http://www.w3.org/2000/svg'/>"), std::nullopt, "svg"},
        {svg_bytes("<?xml version='1.0'?><svg xmlns='http://www.w3.org/2000/svg'/>"), "image/jpeg", "svg"},
        {testing::fixture("square.bmp"), std::nullopt, "png"},
        {testing::fixture("square.bmp"), "image/jpeg", "png"},
        {testing::fixture("pixel.webp"), std::nullopt, "jpg"},
        {testing::fixture("pixel.webp"), "image/png", "jpg"},
    };
    for (const auto& [bytes, content_type, extension] : cases) {
        auto reference = save_binary_image(bytes, "img", content_type, images);
        ASSERT_TRUE(reference.has_value()) << extension << " for " << content_type.value_or("none");
        EXPECT_TRUE(reference->ends_with("_img." + extension))
            << *reference << " for " << content_type.value_or("none");
    }
    // Bytes of no picture type are not stored under any label.
    for (const auto& [bytes, content_type] : std::vector<std::pair<std::vector<std::uint8_t>, std::string>>{
             {{1, 2, 3}, "image/jpeg"},
             {{}, "image/png"},
             {svg_bytes("<html><body>x</body></html>"), "image/svg+xml"}}) {
        // The three inputs are bytes with no known mark, no bytes at all, and HTML labelled as
        // SVG. The last shows that markup alone does not pass for a drawing.
        auto refused = save_binary_image(bytes, "img", content_type, images);
        ASSERT_FALSE(refused.has_value()) << content_type;
        EXPECT_EQ(refused.error().kind, ConverterError::Kind::Processing);
    }
}

TEST_F(ImageFiles, BmpBecomesAPngOfTheSamePixelsAndABrokenOneIsRefused) {
    auto reference = save_binary_image(testing::fixture("square.bmp"), "b", std::nullopt, images);
    ASSERT_TRUE(reference.has_value());
    EXPECT_TRUE(is_png(saved(*reference)));
    const auto bmp = testing::fixture("square.bmp");
    // Thirty bytes keep the 14-byte file header and only 16 bytes after it. That is enough to be
    // taken for a BMP, so the refusal comes from the conversion and not from the type check.
    const std::vector<std::uint8_t> truncated(bmp.begin(), bmp.begin() + 30);
    auto refused = save_binary_image(truncated, "b", std::nullopt, images);
    ASSERT_FALSE(refused.has_value());
    EXPECT_THAT(refused.error().detail,
                ::testing::StartsWith("Picture not saved: BMP picture could not be converted: "));
}

// A picture cut short or corrupt would be packed as it came; every road refuses it instead.
TEST_F(ImageFiles, PicturesThatDoNotDecodeAreRefusedOnEveryRoad) {
    const auto png = testing::fixture("pixel.png");
    const auto jpeg = testing::fixture("pixel.jpg");
    auto corrupt_png = png;
    // Exclusive or with a value other than zero is sure to change the byte. The signature and IHDR
    // fill the first 33 bytes, and the next chunk's length and name reach up to byte 40, so its
    // data starts at 41.
    corrupt_png[45] ^= 0x5A;  // inside the IDAT data: its checksum no longer matches
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* media_type;
    };
    // The cuts follow the layout of each format. For PNG, 33 is the 8-byte signature plus the
    // 25-byte IHDR chunk. The JPEG end marker is 2 bytes long, so removing 2 leaves the scan
    // complete but unterminated. The GIF cut at 32 bytes keeps one of the two bytes in its data
    // block.
    const std::vector<Case> cases = {
        {"PNG signature and IHDR only", cut(png, 33), "image/png"},
        {"PNG cut inside IDAT", cut(png, 50), "image/png"},
        {"PNG with a corrupt IDAT", corrupt_png, "image/png"},
        {"JPEG header only", header_declaring("jpeg", 640, 480), "image/jpeg"},
        {"JPEG cut in its scan", cut(jpeg, jpeg.size() - 40), "image/jpeg"},
        {"JPEG without its end marker", cut(jpeg, jpeg.size() - 2), "image/jpeg"},
        {"GIF header only", cut(one_pixel_gif(), 13), "image/gif"},
        {"GIF cut inside its image", cut(one_pixel_gif(), 32), "image/gif"},
    };
    for (const auto& [name, bytes, media_type] : cases) {
        SCOPED_TRACE(name);
        // The check is called by itself first, then through the save roads. With the correct media
        // type among the labels, a refusal cannot be put down to a mismatched label.
        EXPECT_FALSE(check_picture_decodes(bytes).has_value());
        for (const auto& saved_reference :
             {save_binary_image(bytes, "cut", std::nullopt, images),
              save_binary_image(bytes, "cut", std::string(media_type), images),
              save_data_url_image(std::string("data:") + media_type + ";base64," + base64(bytes), "cut",
                                  images)}) {
            ASSERT_FALSE(saved_reference.has_value());
            EXPECT_THAT(saved_reference.error().detail, ::testing::StartsWith("Picture not saved: "));
        }
        EXPECT_FALSE(book_picture(bytes, std::string_view(media_type), "https://site.example/p").has_value());
    }
    EXPECT_TRUE(std::filesystem::is_empty(images));
    // The whole pictures decode; what is not one of these types is left to its own conversion.
    for (const auto& whole :
         {png, jpeg, one_pixel_gif(), testing::fixture("pixel.webp"), svg_bytes("<svg/>")})
        EXPECT_TRUE(check_picture_decodes(whole).has_value());
}

TEST_F(ImageFiles, PrefixIsSanitizedAndMayBecomeEmpty) {
    // Nothing of the dots is left, and the underscore that separates the UUID from the prefix
    // stays, so the name ends in "_.png".
    auto dots = save_binary_image(testing::fixture("pixel.png"), "...", std::nullopt, images);
    ASSERT_TRUE(dots.has_value());
    EXPECT_THAT(*dots, MatchesRegex(std::string("images/") + uuid_pattern + "_\\.png"));
    auto unsafe = save_binary_image(testing::fixture("pixel.png"), "../a:b", std::nullopt, images);
    ASSERT_TRUE(unsafe.has_value());
    // The slash and the colon each become an underscore. With the separator in front, "../a:b"
    // ends as "__a_b.png", and no slash from the prefix can lead out of the images folder.
    EXPECT_TRUE(unsafe->ends_with("__a_b.png")) << *unsafe;
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / *unsafe));
}

TEST_F(ImageFiles, WriteFailuresAreFileErrors) {
    // The folder is never created, which shows that saving does not make it. A caller has to run
    // ensure_images_dir first.
    const auto missing = scratch.path() / "no-such-folder";
    auto data_url =
        save_data_url_image("data:image/png;base64," + base64(testing::fixture("pixel.png")), "p", missing);
    ASSERT_FALSE(data_url.has_value());
    EXPECT_EQ(data_url.error().kind, ConverterError::Kind::File);
    EXPECT_TRUE(data_url.error().detail.starts_with("Failed to save image locally: "))
        << data_url.error().detail;
    // The wording differs from the data URL road's, so a message tells which of the two functions
    // failed to write.
    auto binary = save_binary_image(testing::fixture("pixel.png"), "p", std::nullopt, missing);
    ASSERT_FALSE(binary.has_value());
    EXPECT_TRUE(binary.error().detail.starts_with("Failed to save binary image locally: "))
        << binary.error().detail;
}

TEST(ConvertWebpToJpeg, ConvertsPicturesWithAndWithoutAlphaAndReturnsOtherBytesUnchanged) {
    EXPECT_TRUE(is_jpeg(convert_webp_to_jpeg(testing::fixture("pixel.webp"))));
    EXPECT_TRUE(is_jpeg(convert_webp_to_jpeg(testing::fixture("pixel_alpha.webp"))));
    const auto png = testing::fixture("pixel.png");
    // Bytes that are not WebP come back as they were, including empty input, so the caller may
    // pass any picture through this function.
    EXPECT_EQ(convert_webp_to_jpeg(png), png);
    EXPECT_EQ(convert_webp_to_jpeg({}), std::vector<std::uint8_t>{});
}

TEST(ConvertWebpToJpeg, RefusesPicturesOverThePixelCapBeforeDecoding) {
    // A VP8L header announcing 16384 x 16384 pixels, with no picture data behind it.
    std::vector<std::uint8_t> huge = {'R',  'I',  'F', 'F', 0x1A, 0, 0, 0, 'W',  'E',  'B',  'P',
                                      'V',  'P',  '8', 'L', 0x0E, 0, 0, 0, 0x2F, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0x00, 0,   0,   0,    0, 0, 0, 0,    0};
    // The two functions report the same failure differently. One returns no value, while the other
    // hands back the input, so a caller of the latter has to look at the bytes to learn whether a
    // JPEG came out.
    EXPECT_FALSE(try_convert_webp_to_jpeg(huge).has_value());
    EXPECT_EQ(convert_webp_to_jpeg(huge), huge);
}

// An animation is decoded as its first frame at the frame's own size, never as its canvas: a
// tiny file claiming a canvas of 48 million pixels costs no more than its frame.
TEST(ConvertWebpToJpeg, AnAnimationGivesItsFirstFrameAtTheFramesSize) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        bool converted;
    };
    // The limit for a canvas lies between the middle rows: 4096 x 4096 is 16,777,216 pixels and
    // passes, and one more column makes 16,781,312 and is refused. The frame is 1 x 1 in all four,
    // so only the canvas decides.
    const Case cases[] = {{1, 1, true}, {4096, 4096, true}, {4097, 4096, false}, {8000, 6000, false}};
    for (const auto& [width, height, converted] : cases) {
        SCOPED_TRACE(fmt::format("{}x{}", width, height));
        const auto animation = animation_on_canvas(width, height);
        // One factor is widened to 64 bits before multiplying, so that the product cannot wrap at
        // 32 bits.
        ASSERT_EQ(declared_pixel_size(animation)->pixels(), std::uint64_t{width} * height);
        auto jpeg = webp_to_jpeg(animation);
        ASSERT_EQ(jpeg.has_value(), converted);
        if (converted) {
            EXPECT_TRUE(is_jpeg(*jpeg));
            // One pixel means that the JPEG has the frame's size. A decoded canvas of 4096 x 4096
            // would show its 16,777,216 pixels here.
            EXPECT_EQ(declared_pixel_size(*jpeg)->pixels(), 1u);
        } else {
            EXPECT_THAT(jpeg.error().message, ::testing::StartsWith("animation of "));
        }
    }
    // In this fixture the first frame covers as many pixels as the canvas, so the two counts
    // agree.
    EXPECT_EQ(declared_pixel_size(*webp_to_jpeg(testing::fixture("animated.webp")))->pixels(),
              declared_pixel_size(testing::fixture("animated.webp"))->pixels());
}

// Many large decodes at once take turns: what they hold together stays within the budget, and a
// share larger than the budget still gets its turn alone.
TEST(DecodeBudget, ReservationsAtOnceStayWithinTheBudget) {
    // Rounded down, three shares fit into the budget and a fourth does not, so sixteen threads
    // have to wait for one another.
    constexpr std::uint64_t share = decoded_bytes_budget / 3;
    std::atomic<std::uint64_t> most_at_once = 0;
    std::vector<std::thread> decoders;
    for (int i = 0; i < 16; ++i) {
        decoders.emplace_back([&] {
            // The share is held until the lambda returns. The total is read after it is taken, so
            // each thread sees at least its own share, which the lower bound after the joins
            // relies on.
            const auto reservation = DecodeReservation::reserve(share);
            std::uint64_t seen = reserved_decoded_bytes();
            std::uint64_t most = most_at_once.load();
            // Raises the shared maximum without a lock. When the exchange fails, it loads the
            // current value into "most", and the loop tries again only while this thread's figure
            // is still larger. The body is empty because the condition does all the work.
            while (seen > most && !most_at_once.compare_exchange_weak(most, seen)) {
            }
            // Gives other threads a chance to reserve while this share is still held, so that the
            // shares overlap.
            std::this_thread::yield();
        });
    }
    // The threads write to a local variable by reference, and destroying a thread that was not
    // joined ends the program, so all of them are joined before the result is read.
    for (auto& decoder : decoders) decoder.join();
    EXPECT_LE(most_at_once.load(), decoded_bytes_budget);
    EXPECT_GE(most_at_once.load(), share);
    {
        // The reservation needs a name, since an unnamed one would be destroyed at the end of the
        // statement, before the total is read. The braces end its life, and the zero expected
        // after them shows that the share was given back.
        const auto alone = DecodeReservation::reserve(2 * decoded_bytes_budget);
        EXPECT_EQ(reserved_decoded_bytes(), 2 * decoded_bytes_budget);
    }
    EXPECT_EQ(reserved_decoded_bytes(), 0u);
}

TEST(ExtractImageUrls, FindsSrcValuesOfImgTagsInOrder) {
    struct Case {
        std::string html;
        std::vector<std::string> expected;
    };
    // A data-src on the same tag replaces the src, an empty src gives nothing, and a repeated
    // address is listed twice. Tag names are matched in lower case only, while line breaks between
    // attributes are accepted.
    const std::vector<Case> cases = {
        {"<p><img src=\"a.png\"><img alt='x' src='b.jpg' /></p>", {"a.png", "b.jpg"}},
        {"<img src=\"a.png\" data-src=\"b.png\">", {"b.png"}},
        {"<img src=\"\">", {}},
        {"<IMG SRC=\"a.png\">", {}},
        {"<img src=\"a.png\"><img src=\"a.png\">", {"a.png", "a.png"}},
        {"<img\nclass=\"x\"\nsrc=\"multi.png\">", {"multi.png"}},
        {"no pictures", {}},
    };
    for (const auto& [html, expected] : cases) EXPECT_EQ(extract_image_urls(html), expected) << html;
}

TEST(ReplaceImageReferences, RewritesWholeSrcAndHrefValuesOnly) {
    // One key is the beginning of the other. Replacing plain substrings could turn the first
    // address into "images/2_a.jpg.png", so the cases show that a value is replaced only when the
    // whole of it equals a key.
    const ImageReplacements map = {{"https://x.test/a.png", "images/1_a.png"},
                                   {"https://x.test/a", "images/2_a.jpg"}};
    struct Case {
        std::string html;
        std::string expected;
    };
    // The address also stands in running text, in an alt attribute and with a query behind it, and
    // in these three places it must stay as it was.
    const std::vector<Case> cases = {
        {"<img src=\"https://x.test/a.png\">", "<img src=\"images/1_a.png\">"},
        {"<a href='https://x.test/a.png'><img src='https://x.test/a'></a>",
         "<a href='images/1_a.png'><img src='images/2_a.jpg'></a>"},
        {"<p>see https://x.test/a.png</p>", "<p>see https://x.test/a.png</p>"},
        {"<img src=\"https://x.test/a.png?big\">", "<img src=\"https://x.test/a.png?big\">"},
        {"<img alt=\"https://x.test/a.png\" src=\"https://x.test/a\">",
         "<img alt=\"https://x.test/a.png\" src=\"images/2_a.jpg\">"},
    };
    for (const auto& [html, expected] : cases)
        EXPECT_EQ(replace_image_references(html, map), expected) << html;
    EXPECT_EQ(replace_image_references("<img src=\"a\">", {}), "<img src=\"a\">");
}

}  // namespace
}  // namespace converter_core
