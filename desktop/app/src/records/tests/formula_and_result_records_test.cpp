// Formula records and the records the native side hands back (results, progress, bodies, update dates).
#include <gtest/gtest.h>

#include <string>

#include "error_text.hpp"
#include "records/command_results.hpp"
#include "records/formulas.hpp"
#include "records/json/json_io.hpp"

namespace quirevane::records {
namespace {

using testing::without_position;

// Width and height are the only members that may be absent; a width that is present must be a
// valid u32, as null does not count as absent.
TEST(FormulaData, SizesDefaultToZeroOnlyWhenAbsent) {
    // Reads through a value tree, which knows no text positions, so the expected errors end
    // without line and column.
    const auto formula = [](const std::string& text) {
        return read_from_value<FormulaData>(nlohmann::json::parse(text));
    };
    // The members without which the record is refused. The svg is empty on purpose: an empty
    // string is accepted where a missing key is not.
    const std::string base = R"("latex":"x","hash":"h","svg":"","is_block":true)";
    auto absent = formula("{" + base + "}");
    ASSERT_TRUE(absent) << absent.error();
    EXPECT_EQ(absent->width, 0u);
    EXPECT_EQ(absent->svg, "");
    // 12.5 is refused for its type and -1 for its value. Three array elements are too few because
    // is_block, the fourth, is required, and the message still names the full count of 6. Seven
    // are too many.
    const std::pair<std::string, std::string> failures[] = {
        {"{" + base + R"(,"width":null})", "invalid type: null, expected u32"},
        {"{" + base + R"(,"width":12.5})", "invalid type: floating point `12.5`, expected u32"},
        {"{" + base + R"(,"width":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"latex":"x","hash":"h","is_block":true})", "missing field `svg`"},
        {R"(["x","h","s"])", "invalid length 3, expected struct FormulaData with 6 elements"},
        {R"(["x","h","s",true,1,2,3])", "invalid length 7, expected fewer elements in array"},
    };
    for (const auto& [input, error] : failures) EXPECT_EQ(formula(input).error(), error) << input;
    // In the array form the two sizes can be left off from the end only: with five elements the
    // fifth is the width, and the height stays 0.
    EXPECT_EQ(formula(R"(["x","h","s",false])").value(), (FormulaData{"x", "h", "s", false, 0, 0}));
    EXPECT_EQ(formula(R"(["x","h","s",false,5])").value(), (FormulaData{"x", "h", "s", false, 5, 0}));
    EXPECT_EQ(formula(R"(["x","h","s",false,5,6])").value(), (FormulaData{"x", "h", "s", false, 5, 6}));
    EXPECT_EQ(
        write_pretty(std::vector<FormulaData>{{"x", "h", "s", true, 5, 6}}),
        "[\n  {\n    \"latex\": \"x\",\n    \"hash\": \"h\",\n    \"svg\": \"s\",\n    \"is_block\": true,\n"
        "    \"width\": 5,\n    \"height\": 6\n  }\n]");
}

// Each element of the list may be an object or an array by itself, so both forms can be mixed.
TEST(ExtractedFormula, ArgumentOfResumeIsAnArrayOfRecords) {
    using Formulas = std::vector<ExtractedFormula>;
    auto formulas =
        read_from_value<Formulas>(nlohmann::json::parse(R"([{"latex":"a","is_block":true},["b",false]])"));
    EXPECT_EQ(formulas.value(), (Formulas{{"a", true}, {"b", false}}));
    // A single record is not taken for a list of one; the outer type is checked before the
    // record's missing member matters.
    EXPECT_EQ(read_from_value<Formulas>(nlohmann::json::parse(R"({"latex":"a"})")).error(),
              "invalid type: map, expected a sequence");
    // Both members are required here, so unlike the sizes of FormulaData nothing may be left off
    // the end.
    EXPECT_EQ(read_from_value<Formulas>(nlohmann::json::parse(R"([["a"]])")).error(),
              "invalid length 1, expected struct ExtractedFormula with 2 elements");
}

TEST(FormulaRenderer, RequestAndResultMessages) {
    // The C++ literal holds one backslash before "frac"; JSON escapes it, so the written text has
    // two.
    EXPECT_EQ(write_compact(FormulaRenderRequest{"id-1", "\\frac{a}{b}", true}),
              R"({"request_id":"id-1","latex":"\\frac{a}{b}","is_block":true})");
    // A failed rendering carries no picture: base64, width and height are absent from the text and
    // must read as empty, not as an empty string or zeros.
    auto failed = parse_formula_render_result(R"({"request_id":"r","success":false,"error":"bad"})");
    ASSERT_TRUE(failed) << failed.error();
    EXPECT_EQ(failed.value(),
              (FormulaRenderResult{"r", false, std::nullopt, std::nullopt, std::nullopt, "bad"}));
    auto rendered = parse_formula_render_result(
        R"({"request_id":"r","success":true,"base64":"QQ==","width":3,"height":4})");
    EXPECT_EQ(rendered.value().width, 3u);
    // The result is read from text, so its errors end in a position, which is cut off here to
    // compare the message alone.
    EXPECT_EQ(without_position(parse_formula_render_result(R"({"success":false,"error":"bad"})").error()),
              "missing field `request_id`");
    // A whole number written with a decimal point is still a floating point value and is not
    // converted.
    EXPECT_EQ(without_position(
                  parse_formula_render_result(R"({"request_id":"r","success":true,"width":300.0})").error()),
              "invalid type: floating point `300.0`, expected u32");
    // All 6 elements must be given in the array form, even though an object may leave out the
    // optional ones.
    EXPECT_EQ(without_position(parse_formula_render_result(R"(["r",true])").error()),
              "invalid length 2, expected struct FormulaRenderResult with 6 elements");
    EXPECT_EQ(write_compact(FormulaExtractionResult{"c", "m", {}}),
              R"({"conversion_id":"c","markdown":"m","formulas":[]})");
}

// The error stands second, between current and state, and its key is missing altogether when there
// is none.
TEST(FormulaRenderer, ProgressKeysAreAlphabeticalAndErrorOnlyWhenGiven) {
    const struct {
        FormulaProgress progress;
        const char* text;
    } cases[] = {
        {{0, std::nullopt, "start", 3}, R"({"current":0,"state":"start","total":3})"},
        {{2, std::nullopt, "update", 5}, R"({"current":2,"state":"update","total":5})"},
        {{0, "Formula renderer initialization timeout", "failed", 4},
         R"({"current":0,"error":"Formula renderer initialization timeout","state":"failed","total":4})"},
    };
    for (const auto& [progress, text] : cases) EXPECT_EQ(serialize_formula_progress(progress), text);
    EXPECT_EQ(serialize_formula_render_request({"id", "x", false}),
              R"({"request_id":"id","latex":"x","is_block":false})");
}

// Most results keep a key with null for an empty member, so the receiver finds the same keys each
// time. HttpApiResponse drops its two empty members instead.
TEST(CommandResults, EmptyOptionalMembersAreNullExceptInTheLocalServersBody) {
    EXPECT_EQ(
        write_compact(ConversionResult{true, std::string(tabs_converted_message), "/o/b.epub", "b.epub", {}}),
        R"({"success":true,"message":"Tabs converted successfully","file_path":"/o/b.epub","filename":"b.epub",)"
        R"("url_results":null})");
    EXPECT_EQ(write_compact(HttpApiResponse{true, "ok", {}, {}}), R"({"success":true,"message":"ok"})");
    EXPECT_EQ(
        write_compact(UpdateCheckResult{true, "You're using the latest version", false, {}, {}, {}, {}}),
        R"({"success":true,"message":"You're using the latest version","available":false,"version":null,)"
        R"("body":null,"date":null,"manual_download_url":null})");
    EXPECT_EQ(
        write_compact(ConversionHistoryRecord{"h", "T", "tabs", {}, {}, {}, 5, {}, "processing", {}}),
        R"({"id":"h","title":"T","conversion_type":"tabs","source_draft_id":null,"file_path":null,)"
        R"("filename":null,"created_at":5,"completed_at":null,"status":"processing","error_message":null})");
    // The values are given by position, so a reordered member would shift them. The empty braces
    // for tags make an empty list, written as [] and not null, because tags is no optional member.
    EXPECT_EQ(
        write_compact(EbookRecord{"e", "T", "pdf", "/p", "p.epub", {}, 1, {}, {}, {}, true, {}}),
        R"({"id":"e","title":"T","original_format":"pdf","file_path":"/p","filename":"p.epub","file_size":null,)"
        R"("created_at":1,"last_accessed":null,"tags":[],"notes":null,"is_favorite":true,)"
        R"("conversion_history_id":null})");
    EXPECT_EQ(write_compact(InstallUpdateResult{false, "No updates available to install"}),
              R"({"success":false,"message":"No updates available to install"})");
}

TEST(CommandResults, UrlListOutcome) {
    // Two of the three entries succeeded, which gives "2/3" and "1 failed" in the message.
    const std::vector<UrlConversionResult> partial{
        {"a", true, {}}, {"b", false, "timed out"}, {"c", true, {}}};
    EXPECT_EQ(url_conversion_message(partial),
              "URLs converted with partial success: 2/3 URLs succeeded, 1 failed");
    // With no failure the message has its own wording and no counts.
    EXPECT_EQ(url_conversion_message({{"a", true, {}}}), "All URLs converted successfully");
    EXPECT_EQ(write_compact(partial),
              R"([{"url":"a","success":true,"error_message":null},{"url":"b","success":false,)"
              R"("error_message":"timed out"},{"url":"c","success":true,"error_message":null}])");
    // The status is written as a lower-case word, and current is passed on as given, here counted
    // from 0: "e", the fifth of 5, has 4.
    const std::pair<UrlProgress, std::string> events[] = {
        {{0, 5, "a", UrlStatus::Processing, {}},
         R"({"current":0,"total":5,"url":"a","status":"processing","error":null})"},
        {{4, 5, "e", UrlStatus::Success, {}},
         R"({"current":4,"total":5,"url":"e","status":"success","error":null})"},
        {{1, 5, "b", UrlStatus::Failed, "x"},
         R"({"current":1,"total":5,"url":"b","status":"failed","error":"x"})"},
    };
    for (const auto& [event, text] : events) {
        EXPECT_EQ(write_compact(event), text);
        // Value trees compare equal whatever the order of their keys, so the order is checked by
        // the text comparison above and the content of the tree by this one.
        EXPECT_EQ(to_value(event), nlohmann::json::parse(text));
    }
}

TEST(CommandResults, UpdateDateFormat) {
    // The hour has no leading zero, unlike month, day, minute and second, and the year is filled
    // up to four digits. The fraction is given in nanoseconds and loses its trailing zeros but
    // keeps one digit: 0 gives ".0", 120000000 gives ".12" and 1 gives ".000000001". The offset is
    // in seconds: 19800 is +05:30:00, and -3661 is -01:01:01, with the sign applied to the whole.
    const std::pair<UpdateDate, std::string> cases[] = {
        {{2025, 3, 1, 9, 5, 0, 0, 0}, "2025-03-01 9:05:00.0 +00:00:00"},
        {{2024, 12, 31, 23, 59, 59, 120000000, 3600 * 5 + 1800}, "2024-12-31 23:59:59.12 +05:30:00"},
        {{987, 1, 2, 0, 0, 7, 1, -(3600 + 61)}, "0987-01-02 0:00:07.000000001 -01:01:01"},
    };
    for (const auto& [date, text] : cases) EXPECT_EQ(format_update_date(date), text);
}

}  // namespace
}  // namespace quirevane::records
