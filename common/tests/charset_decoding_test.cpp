/*
 * Checks how page bytes become UTF-8 when the encoding may be given by a byte-order mark, the
 * Content-Type header, a declaration in the page or nothing at all, and how plain bytes decode by
 * a label. The page cases run as one parameterised test through decode_page_text, the label cases
 * as a loop over decode_to_utf8. Expected texts are mostly spelled as UTF-8 bytes, so a wrong
 * table shows up as a different byte.
 */
#include "common/net/charset_decoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quirevane::common {
namespace {

// `name` becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. An empty `content_type` optional means that no header came, unlike a header without
// a charset.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> content_type;
    std::string expected;
};

class PageDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(PageDecoding, DecodesToUtf8) {
    const auto& c = GetParam();
    // Built by hand because the function takes an optional view, which refers to the string in the
    // parameter.
    std::optional<std::string_view> content_type;
    if (c.content_type) content_type = *c.content_type;
    EXPECT_EQ(decode_page_text(c.bytes, content_type), c.expected);
}

// The bytes 0x93 and 0x94 are curly quotes in windows-1252 but control characters in true
// ISO-8859-1, so they show which table the label leads to.
const std::string kMetaLatin = "<meta charset=\"iso-8859-1\"><p>caf\xE9 \x93q\x94</p>";

// Together the cases fix an order: byte-order mark, header, page declaration, then a guess from
// the bytes. An unknown name at one step gives way to the next. Byte 0xE9 is "й" in windows-1251
// and "é" in windows-1252, so the quoted header cases fail if the quotes hide the charset. Some
// literals are split after a hex escape, which would otherwise take a following "b" or "c" as
// another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageDecoding,
    testing::Values(
        DecodeCase{"header_charset", "caf\xE9", "text/html; charset=ISO-8859-1", "caf\xC3\xA9"},
        DecodeCase{"quoted_header_charset", "\x82\xA0", "text/html; charset=\"Shift_JIS\"", "\xE3\x81\x82"},
        DecodeCase{"single_quoted_header_charset", "caf\xE9", "text/html; charset='windows-1251'",
                   "caf\xD0\xB9"},
        DecodeCase{"single_quoted_header_charset_then_more", "caf\xE9",
                   "text/html; charset = 'windows-1251' ; format=flowed", "caf\xD0\xB9"},
        DecodeCase{"meta_charset_without_header_charset", kMetaLatin, "text/html",
                   "<meta charset=\"iso-8859-1\"><p>caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D</p>"},
        DecodeCase{
            "http_equiv_declaration",
            "<meta http-equiv='Content-Type' content='text/html; charset=windows-1251'>\xCF\xF0",
            std::nullopt,
            "<meta http-equiv='Content-Type' content='text/html; charset=windows-1251'>\xD0\x9F\xD1\x80"},
        DecodeCase{"header_wins_over_meta", "<meta charset=\"iso-8859-1\">caf\xC3\xA9",
                   "text/html; charset=utf-8", "<meta charset=\"iso-8859-1\">caf\xC3\xA9"},
        DecodeCase{"byte_order_mark_wins",
                   "\xEF\xBB\xBF"
                   "caf\xC3\xA9",
                   "text/html; charset=iso-8859-1", "caf\xC3\xA9"},
        DecodeCase{"no_declaration_is_utf8", "caf\xC3\xA9", std::nullopt, "caf\xC3\xA9"},
        DecodeCase{"undeclared_not_utf8_is_windows_1252", "caf\xE9 \x80 \x93q\x94", "text/html",
                   "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
        DecodeCase{"declared_utf8_keeps_invalid_bytes_replaced",
                   "a\xFF"
                   "b",
                   "text/html; charset=utf-8",
                   "a\xEF\xBF\xBD"
                   "b"},
        DecodeCase{"unknown_charset_falls_back_to_utf8", "caf\xC3\xA9", "text/html; charset=no-such-thing",
                   "caf\xC3\xA9"},
        DecodeCase{"unknown_header_charset_gives_way_to_meta", "<meta charset=\"windows-1251\">\xCF",
                   "text/html; charset=no-such-thing", "<meta charset=\"windows-1251\">\xD0\x9F"},
        DecodeCase{"unknown_charsets_give_way_to_windows_1252", "<meta charset=\"bogus\">caf\xE9",
                   "text/html; charset=no-such-thing", "<meta charset=\"bogus\">caf\xC3\xA9"}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// Here `name` is only printed on a failure, so it may be free text.
struct LabelCase {
    const char* name;
    std::string bytes;
    std::string label;
    std::string expected;
};

TEST(TextDecoding, DecodesByTheNamedCharset) {
    // Blank and unknown labels must both end at UTF-8, with no guessing from the bytes. In the
    // latin-1 case byte 0x80 gives the euro sign, which only the windows-1252 table has there.
    const std::vector<LabelCase> cases = {
        {"empty label is utf-8", "caf\xC3\xA9", "", "caf\xC3\xA9"},
        {"blank label is utf-8", "caf\xC3\xA9", "  ", "caf\xC3\xA9"},
        {"malformed utf-8 replaced", "a\xFFz", "UTF-8", "a\xEF\xBF\xBDz"},
        {"latin-1 read as windows-1252", "caf\xE9 \x80", "ISO-8859-1", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"other charsets by name", "\xCF\xF0", "windows-1251", "\xD0\x9F\xD1\x80"},
        {"unknown label is utf-8", "caf\xC3\xA9", "no-such-thing", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message, since all of them share one expectation line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_to_utf8(c.bytes, c.label), c.expected);
    }
}

}  // namespace
}  // namespace quirevane::common
