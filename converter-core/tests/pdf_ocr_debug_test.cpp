/*
 * Checks how debug dumps of an OCR run are named, placed and written. A title is cleaned into a
 * file name part, joined to a timestamp and a suffix, and the result must fit in 255 bytes. The
 * save tests then run the whole path inside a scratch folder, reading the files back and forcing a
 * failure to create the directory.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/utf8_text.hpp"
#include "engine/pdf/ocr_debug.hpp"
#include "test_files.hpp"

namespace converter_core::pdf {
namespace {

TEST(SanitizeNameComponent, KeepsLettersDigitsAndDashOfAnyScript) {
    // Each replaced character gives its own underscore, with no merging: ": " becomes "__". A
    // stray byte that is not UTF-8 counts as one character, and ".." cannot survive as a parent
    // folder.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Linear Algebra: Notes (2nd ed.)", "Linear_Algebra__Notes__2nd_ed__"},
        {"a/b\\c", "a_b_c"},
        {"线性代数 Λόγος", "线性代数_Λόγος"},
        {"snake_case-name", "snake_case-name"},
        {"٣ Ⅻ ½", "٣_Ⅻ_½"},
        {"", ""},
        {"bad\xFF", "bad_"},
        {"..", "__"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(sanitize_name_component(input), expected) << input;
    EXPECT_EQ(sanitize_name_component("ab:cd", 3), "ab_");
    // The limit counts characters, not bytes: two Greek letters are kept though they take four
    // bytes.
    EXPECT_EQ(sanitize_name_component("αβγδ", 2), "αβ");
}

TEST(DumpFileName, JoinsTimestampAndTitleWithinTheFileNameLimit) {
    EXPECT_EQ(dump_file_name("20260314_093005", "Linear Algebra: Notes (2nd ed.)", ".md"),
              "20260314_093005_Linear_Algebra__Notes__2nd_ed__.md");
    // An empty title still keeps its separator, hence the two underscores in a row.
    EXPECT_EQ(dump_file_name("20260314_093005", "", "_response.json"), "20260314_093005__response.json");
    const std::string long_name = dump_file_name(
        "20260314_093005", std::string(200, 'a') + std::string(100, 'e') + "é", "_response.json");
    EXPECT_LE(long_name.size(), 255U);
    EXPECT_TRUE(long_name.ends_with("_response.json"));
    // Two-byte letters cut on a character boundary: 236 bytes of room, 151 of them taken by "x".
    std::string letters;
    for (int i = 0; i < 60; ++i) letters += "λ";
    const std::string greek = dump_file_name("20260314_093005", std::string(151, 'x') + letters, ".md");
    // The 85 bytes left hold 42 letters of two bytes, so 15 + 1 + 151 + 84 + 3 = 254; a 43rd
    // letter would need 256.
    EXPECT_EQ(greek.size(), 254U);
    EXPECT_LE(greek.size(), 255U);
    EXPECT_TRUE(quirevane::common::is_valid_utf8(greek));
    EXPECT_TRUE(greek.ends_with("λ.md"));
}

TEST(DebugBaseFolder, TakesTheFirstKnownFolder) {
    EXPECT_EQ(debug_base_folder("/data", "/home/u"), std::filesystem::path("/data/Mossfell"));
    EXPECT_EQ(debug_base_folder(std::nullopt, "/home/u"), std::filesystem::path("/home/u/.quirevane"));
    EXPECT_EQ(debug_base_folder(std::nullopt, std::nullopt), std::filesystem::current_path());
}

TEST(DumpTimestamp, FormatsTheLocalTime) {
    // The text for time zero depends on the machine's time zone, so only its shape is checked:
    // eight characters, an underscore, six more.
    const std::string stamp = dump_timestamp(0);
    ASSERT_EQ(stamp.size(), 15U);
    EXPECT_EQ(stamp[8], '_');
}

TEST(SaveOcrDebugDumps, WriteBothFilesIntoTheDumpFolder) {
    testing::ScratchFolder scratch;
    const auto json = save_ocr_response_debug(scratch.path(), "{\n  \"pages\": []\n}", "My: Book");
    ASSERT_TRUE(json.has_value()) << json.error().detail;
    EXPECT_EQ(json->parent_path(), scratch.path() / "debug" / "mistral_ocr");
    // Only the end of the name is compared, leaving the part before the title unchecked.
    EXPECT_TRUE(json->filename().string().ends_with("_My__Book_response.json")) << *json;
    EXPECT_EQ(testing::read_text(*json), "{\n  \"pages\": []\n}");

    const auto markdown = save_ocr_markdown_debug(scratch.path(), "# Text\n", "My: Book");
    ASSERT_TRUE(markdown.has_value());
    EXPECT_TRUE(markdown->filename().string().ends_with("_My__Book.md"));
    EXPECT_EQ(testing::read_text(*markdown), "# Text\n");
}

TEST(SaveOcrDebugDumps, FailWhenTheFolderCannotBeMade) {
    testing::ScratchFolder scratch;
    { std::ofstream(scratch.path() / "debug") << "x"; }
    // A regular file now holds the name "debug", so no directory can be made there.
    const auto json = save_ocr_response_debug(scratch.path(), "{}", "t");
    ASSERT_FALSE(json.has_value());
    EXPECT_TRUE(json.error().detail.starts_with("Failed to create debug directory: ")) << json.error().detail;
}

}  // namespace
}  // namespace converter_core::pdf
