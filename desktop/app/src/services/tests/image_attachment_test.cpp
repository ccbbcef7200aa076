/*
 * Checks how uploaded image bytes find their way into the images of captured tabs. A JSON mapping
 * leads from an image's id to the name of an uploaded part, and the part's bytes replace the
 * image's data URL. The leading bytes supply a content type where the image has none. A part can
 * serve several images, so the tests also follow who gets a copy and who gets the original buffer.
 */
#include "services/image_attachment.hpp"

#include <gtest/gtest.h>

#include "infrastructure/logging.hpp"
#include "log_capture.hpp"

namespace quirevane::services {
namespace {

TEST(ContentTypeFromSignature, LeadingBytes) {
    struct Case {
        std::string bytes;
        std::optional<std::string> expected;
    };
    // The lengths are given where a literal contains NUL bytes, since a plain conversion would
    // stop at the first one and leave "BM" with 2 bytes. RIFF is a container, so the name at
    // offsets 8 to 11 decides: WEBP needs all 12 bytes, and WAVE is no image.
    const std::vector<Case> cases = {
        {std::string("BM\x00\x00", 4), "image/bmp"},
        {"GIF89a", "image/gif"},
        {std::string("RIFF\x10\x00\x00\x00WEBP", 12), "image/webp"},
        {std::string("RIFF\x10\x00\x00\x00WEB", 11), std::nullopt},
        {std::string("RIFF\x10\x00\x00\x00WAVE", 12), std::nullopt},
        {"RIFF", std::nullopt},
        {"\x89PNG\r\n", "image/png"},
        {"\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"\xFF\xD8\xFF", std::nullopt},  // fewer than 4 bytes
        {"GIF", std::nullopt},
        {"%PDF-1.7", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(content_type_from_signature(c.bytes), c.expected);
    }
}

TEST(ParseImageMapping, OnlyAnObjectOfTexts) {
    EXPECT_EQ(parse_image_mapping(R"({"a":"image_1","b":"image_2"})"),
              (ImageMapping{{"a", "image_1"}, {"b", "image_2"}}));
    // An empty object is a valid mapping with no entries, which is different from the nullopt of a
    // refusal.
    EXPECT_EQ(parse_image_mapping("{}"), ImageMapping{});
    // Covers a value that is not text, top-level values that are not objects, an unfinished
    // object, text after the object, and empty input.
    for (const std::string invalid :
         {R"({"a":1})", R"(["image_1"])", R"("image_1")", "{", R"({"a":"x"} tail)", ""}) {
        SCOPED_TRACE(invalid);
        EXPECT_EQ(parse_image_mapping(invalid), std::nullopt);
    }
}

TEST(ParseImageMapping, HostileTextsAreRefusedWithinBounds) {
    // Nesting past the reader's depth limit, well within the size cap.
    EXPECT_EQ(parse_image_mapping(std::string(500'000, '[')), std::nullopt);
    // The brackets balance here, so this text is not simply cut off like the one above.
    EXPECT_EQ(parse_image_mapping(R"({"a":)" + std::string(200, '[') + std::string(200, ']') + "}"),
              std::nullopt);
    // A mapping at the size cap is read; one byte more is not.
    const auto mapping_of_size = [](std::size_t size) {
        // The head is 22 bytes and the closing quote and brace are 2, so a size of 100 gets 76
        // filler letters. A size below 24 would make the unsigned subtraction wrap around.
        const std::string head = R"({"a":"image_1","pad":")";
        return head + std::string(size - head.size() - 2, 'p') + "\"}";
    };
    EXPECT_EQ(parse_image_mapping(mapping_of_size(kMaxImageMappingBytes))->at("a"), "image_1");
    EXPECT_EQ(parse_image_mapping(mapping_of_size(kMaxImageMappingBytes + 1)), std::nullopt);
    // 8 << 20 is 8,388,608 brackets, and the answer is still an ordinary refusal.
    EXPECT_EQ(parse_image_mapping(std::string(8 << 20, '[')), std::nullopt);
}

// Builds an image as it is before attaching: a data URL and no bytes. The same call gives the
// expected value for images that must stay untouched.
records::ImageInfo image(std::optional<std::string> id,
                         std::optional<std::string> content_type = std::nullopt) {
    return {.id = std::move(id),
            .url = "https://a.example/p.png",
            .data = "data:image/png;base64,AAAA",
            .binary_data = std::nullopt,
            .content_type = std::move(content_type),
            .alt = "",
            .width = 1,
            .height = 1};
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(AttachUploadedImages, MappedImagesGetTheirBytes) {
    test_support::LogCapture log(infrastructure::log_target("quirevane::services::http_server"));
    // Eight bytes, the count that appears in the log message below. The JPEG start has three, too
    // few for its type to be recognised.
    const std::string png = "\x89PNG\r\n\x1a\n";
    const std::string short_jpeg = "\xFF\xD8\xFF";
    // The order matters: "again", in the second tab, is the last image to use image_1, so uses
    // must be counted across tabs.
    std::vector<records::TabInfo> tabs = {
        {"One", "https://a.example/", "<p/>", {image("png"), image("typed", "image/x-own"), image("short")}},
        {"Two",
         "https://b.example/",
         "<p/>",
         {image("again"), image("unmapped"), image("missing"), image(std::nullopt)}},
    };
    // Three ids share image_1, and image_9 was not uploaded. "unmapped" has no entry, and image_3
    // is uploaded but not named.
    const ImageMapping mapping = {{"png", "image_1"},
                                  {"typed", "image_1"},
                                  {"short", "image_2"},
                                  {"again", "image_1"},
                                  {"missing", "image_9"}};
    UploadedImages uploaded = {
        {"image_1", bytes_of(png)}, {"image_2", bytes_of(short_jpeg)}, {"image_3", bytes_of("unused")}};
    // Taken before the parts are moved. Moving a vector keeps its buffer, so an equal address
    // later proves that nothing was copied.
    const std::uint8_t* first_part = uploaded.at("image_1").data();
    const std::uint8_t* second_part = uploaded.at("image_2").data();

    attach_uploaded_images(tabs, mapping, std::move(uploaded));

    const auto& first = tabs[0].images;
    EXPECT_EQ(first[0].binary_data, bytes_of(png));
    EXPECT_EQ(first[0].content_type, "image/png");
    // The data URL is dropped once the bytes are there.
    EXPECT_EQ(first[0].data, std::nullopt);
    EXPECT_EQ(first[1].binary_data, bytes_of(png));
    // A type the image already had wins over the PNG signature of its bytes.
    EXPECT_EQ(first[1].content_type, "image/x-own");
    EXPECT_EQ(first[1].data, std::nullopt);
    EXPECT_EQ(first[2].binary_data, bytes_of(short_jpeg));
    // An unrecognised signature leaves the type empty, but the bytes are attached all the same.
    EXPECT_EQ(first[2].content_type, std::nullopt);

    const auto& second = tabs[1].images;
    EXPECT_EQ(second[0].binary_data, bytes_of(png));
    // The last image naming a part holds the uploaded bytes themselves, not a copy of them.
    EXPECT_EQ(second[0].binary_data->data(), first_part);
    EXPECT_EQ(first[2].binary_data->data(), second_part);
    // Earlier users of a shared part hold separate copies, so changing one image does not affect
    // another.
    EXPECT_NE(first[0].binary_data->data(), first_part);
    EXPECT_NE(first[1].binary_data->data(), first[0].binary_data->data());
    // Starts after the attached image. The unmapped one, the one whose part is missing and the one
    // without an id must keep their data URL.
    for (std::size_t i = 1; i < second.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(second[i], image(second[i].id));
    }

    const auto records = log.records();
    // Four is also the number of images that received bytes: png, typed, short and again.
    ASSERT_EQ(records.size(), 4U);
    EXPECT_EQ(records[0].level, spdlog::level::debug);
    EXPECT_EQ(records[0].message, "Mapped image png to binary data (8 bytes)");
}

TEST(AttachUploadedImages, NothingWithoutTabsOrMapping) {
    std::vector<records::TabInfo> tabs = {{"One", "u", "c", {image("png")}}};
    // A part is uploaded under a known name, but without a mapping no id leads to it.
    attach_uploaded_images(tabs, {}, {{"image_1", bytes_of("\x89PNG")}});
    EXPECT_EQ(tabs[0].images[0], image("png"));
}

}  // namespace
}  // namespace quirevane::services
