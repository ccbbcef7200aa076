/*
 * Checks how parse_app_config() turns TOML text into an AppConfig and how it words its refusals.
 * Nearly all inputs are the built-in text with one or two edits made by without_table() and
 * with_line(), so a case differs from a valid document only in what it tests. Those helpers depend
 * on the layout of the text, which has a test of its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "infrastructure/config.hpp"

namespace quirevane::infrastructure {
namespace {

// The built-in text without the lines of one table (its header up to the next empty line).
std::string without_table(std::string text, const std::string& table) {
    // Brackets and newline are part of the search, so "pdf" does not match the header
    // [pdf.post_processor]. A table that is not found leaves the text unchanged.
    const auto start = text.find("[" + table + "]\n");
    if (start == std::string::npos) return text;
    auto end = text.find("\n\n", start);
    // Takes the separating empty line along. The last table, presigned_url, has none after it and
    // is cut to the end of the text.
    end = end == std::string::npos ? text.size() : end + 2;
    return text.erase(start, end - start);
}

// The built-in text with the line of `key` replaced (or removed when `line` is empty).
std::string with_line(std::string text, const std::string& key, const std::string& line) {
    // The leading newline and the " = " make the key match as a whole name at the start of a line.
    // The first such line in the text is the one edited.
    const auto start = text.find("\n" + key + " = ");
    if (start == std::string::npos) return text;
    const auto end = text.find('\n', start + 1);
    // The newline before the key stays and the one after it is replaced too. In "\nab = 1\n" start
    // is 0 and end is 7, so the seven characters from index 1 go, and an empty `line` leaves no
    // blank line that would end a table early.
    return text.replace(start + 1, end - start, line.empty() ? "" : line + "\n");
}

const std::string builtin(DEFAULT_CONFIG_TOML);

TEST(ConfigMapping, BuiltInTextGivesTheBuiltInValues) {
    auto config = parse_app_config(DEFAULT_CONFIG_TOML);
    ASSERT_TRUE(config) << config.error();
    EXPECT_TRUE(config->epub.include_toc);
    EXPECT_EQ(config->epub.toc_depth, 1);
    EXPECT_EQ(config->storage.temp_dir, "temp");
    EXPECT_EQ(config->logging.level, "info");
    EXPECT_EQ(config->timeouts.http_request_timeout, 300U);
    EXPECT_EQ(config->timeouts.url_fetch_timeout, 30U);
    EXPECT_EQ(config->timeouts.file_upload_timeout, 120U);
    EXPECT_EQ(config->timeouts.file_download_timeout, 120U);
    EXPECT_FALSE(config->debug.keep_temp_files);
    // rfind() with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(config->auth.landing_root.rfind("https://", 0), 0U);
    EXPECT_EQ(config->pdf.ocr_bridge_url.rfind("https://", 0), 0U);
    EXPECT_TRUE(config->pdf.include_images);
    // The endpoint has to stay under the same base address as ocr_bridge_url; changing only one of
    // them fails here.
    EXPECT_EQ(config->pdf.post_processor.llm_api_endpoint,
              config->pdf.ocr_bridge_url + "/api/pdf/post-process");
    EXPECT_EQ(config->pdf.post_processor.max_tokens, 4096U);
    // 0.1 has no exact binary form, so the comparison allows for rounding.
    EXPECT_FLOAT_EQ(config->pdf.post_processor.temperature, 0.1F);
    EXPECT_TRUE(config->pdf.post_processor.enable_content_cleaning);
    EXPECT_TRUE(config->pdf.post_processor.enable_heading_correction);
    EXPECT_EQ(config->presigned_url.upload_expires_seconds, 3600U);
    EXPECT_EQ(config->presigned_url.download_expires_seconds, 3600U);
}

TEST(ConfigMapping, BuiltInTextLayout) {
    // The editing helpers rely on this layout: plain "\n" line ends, an empty line between tables
    // and a final newline.
    const std::string_view text = DEFAULT_CONFIG_TOML;
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    EXPECT_EQ(text.find('#'), std::string_view::npos);
    EXPECT_TRUE(text.starts_with("[epub]\ninclude_toc = true\ntoc_depth = 1\n\n[storage]\n"));
    EXPECT_TRUE(text.ends_with("\ndownload_expires_seconds = 3600\n"));
    EXPECT_FALSE(text.ends_with("\n\n"));
}

TEST(ConfigMapping, RejectedDocumentsNameTheirFirstFault) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    };
    // Several rows hold two faults to pin which is named. A wrong value in a table that is present
    // wins over a missing table or key, and of two missing names the earlier in the built-in order
    // is reported. A number out of range (256 for 8 bits, 4294967296 for 32) is an "invalid
    // value", while 60.0 for an integer is an "invalid type". Faults of single values name their
    // full key; those of a whole table name the struct.
    const Case cases[] = {
        {"missing table", without_table(builtin, "presigned_url"), "missing field `presigned_url`"},
        {"missing key", with_line(builtin, "toc_depth", ""), "missing field `toc_depth`"},
        {"first missing key of a table", with_line(with_line(builtin, "toc_depth", ""), "include_toc", ""),
         "missing field `include_toc`"},
        {"first missing table", without_table(without_table(builtin, "storage"), "epub"),
         "missing field `epub`"},
        {"missing sub-table", without_table(builtin, "pdf.post_processor"), "missing field `post_processor`"},
        {"missing key of the sub-table", with_line(builtin, "max_tokens", ""), "missing field `max_tokens`"},
        {"error inside a present table before a missing table",
         with_line(without_table(builtin, "epub"), "temp_dir", "temp_dir = 5"),
         "invalid type: integer `5`, expected a string for key `storage.temp_dir`"},
        {"error inside a table before its missing key",
         with_line(with_line(builtin, "include_toc", ""), "toc_depth", "toc_depth = true"),
         "invalid type: boolean `true`, expected an unsigned 8 bit integer for key `epub.toc_depth`"},
        {"boolean", with_line(builtin, "include_toc", "include_toc = \"yes\""),
         "invalid type: string \"yes\", expected a boolean for key `epub.include_toc`"},
        {"string", with_line(builtin, "level", "level = [\"info\"]"),
         "invalid type: sequence, expected a string for key `logging.level`"},
        {"u8 above its range", with_line(builtin, "toc_depth", "toc_depth = 256"),
         "invalid value: integer `256`, expected an unsigned 8 bit integer for key `epub.toc_depth`"},
        {"u32 above its range", with_line(builtin, "max_tokens", "max_tokens = 4294967296"),
         "invalid value: integer `4294967296`, expected an unsigned 32 bit integer for key "
         "`pdf.post_processor.max_tokens`"},
        {"negative u64", with_line(builtin, "http_request_timeout", "http_request_timeout = -1"),
         "invalid value: integer `-1`, expected an unsigned 64 bit or less integer for key "
         "`timeouts.http_request_timeout`"},
        {"whole float for an integer", with_line(builtin, "url_fetch_timeout", "url_fetch_timeout = 60.0"),
         "invalid type: floating point `60.0`, expected an unsigned 64 bit or less integer for key "
         "`timeouts.url_fetch_timeout`"},
        {"float", with_line(builtin, "temperature", "temperature = \"warm\""),
         "invalid type: string \"warm\", expected a floating point for key `pdf.post_processor.temperature`"},
        {"table given as a value", "epub = 5\n" + without_table(builtin, "epub"),
         "invalid type: integer `5`, expected struct EpubConfig"},
        {"array form too short", "epub = [true]\n" + without_table(builtin, "epub"),
         "invalid length 1, expected struct EpubConfig with 2 elements"},
        {"array form of one member, empty", "storage = []\n" + without_table(builtin, "storage"),
         "invalid length 0, expected struct StorageConfig with 1 element"},
    };
    for (const auto& c : cases) {
        auto config = parse_app_config(c.text);
        ASSERT_FALSE(config) << c.what;
        EXPECT_EQ(config.error(), c.error) << c.what;
    }
}

TEST(ConfigMapping, AcceptedVariations) {
    struct Case {
        const char* what;
        std::string text;
    };
    // 255 and 4294967295 are the last values that fit, one below the refused ones. Unknown tables
    // and keys are ignored, and so are surplus array values. The "extra key" row passes two lines
    // as the replacement for one.
    const Case cases[] = {
        {"largest u8", with_line(builtin, "toc_depth", "toc_depth = 255")},
        {"largest u32", with_line(builtin, "max_tokens", "max_tokens = 4294967295")},
        {"zero u64", with_line(builtin, "file_upload_timeout", "file_upload_timeout = 0")},
        {"whole number temperature", with_line(builtin, "temperature", "temperature = 1")},
        {"extra table", builtin + "\n[extra]\nanything = 1\n"},
        {"extra key", with_line(builtin, "toc_depth", "toc_depth = 1\nunknown = \"x\"")},
        {"array form", "epub = [false, 3]\n" + without_table(builtin, "epub")},
        {"array form with extra values", "epub = [false, 3, \"ignored\"]\n" + without_table(builtin, "epub")},
    };
    for (const auto& c : cases) {
        auto config = parse_app_config(c.text);
        EXPECT_TRUE(config) << c.what << ": " << (config ? "" : config.error());
    }
    // Array values are assigned by position, include_toc first and then toc_depth. The line goes
    // in front of the text because after a table header it would belong to that table.
    auto array_form = parse_app_config("epub = [false, 3]\n" + without_table(builtin, "epub"));
    ASSERT_TRUE(array_form);
    EXPECT_FALSE(array_form->epub.include_toc);
    EXPECT_EQ(array_form->epub.toc_depth, 3);
    // An integer is accepted for a floating point key, though a float is refused for an integer
    // key.
    auto whole = parse_app_config(with_line(builtin, "temperature", "temperature = 1"));
    ASSERT_TRUE(whole);
    EXPECT_FLOAT_EQ(whole->pdf.post_processor.temperature, 1.0F);
}

TEST(ConfigMapping, SyntaxErrorIsReportedWithItsPlace) {
    // The header's bracket is never closed, so the fault lies on the first line. Only the place is
    // checked, not the rest of the wording.
    auto config = parse_app_config("[epub\ninclude_toc = true\n");
    ASSERT_FALSE(config);
    EXPECT_NE(config.error().find("line 1"), std::string::npos) << config.error();
}

}  // namespace
}  // namespace quirevane::infrastructure
