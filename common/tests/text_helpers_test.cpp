// ASCII case, UTF-8 checks, the Unicode trim, control-character escapes, UUIDs and Base64.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/ascii_text.hpp"
#include "common/base64.hpp"
#include "common/utf8_text.hpp"
#include "common/uuid.hpp"

namespace quirevane::common {
namespace {

TEST(AsciiText, ChangesOnlyAsciiLetters) {
    // "Ä" is the two bytes C3 84 in UTF-8, and neither is an ASCII letter, so both stay while the
    // "Z" after the digit changes.
    EXPECT_EQ(lower_ascii("Content-TYPE: Ä \xC3\x84 1Z"), "content-type: Ä \xC3\x84 1z");
    EXPECT_TRUE(equal_ignoring_ascii_case("HTTPS", "https"));
    // "Ä" and "ä" differ only in bit 0x20 of their second byte, the same bit that separates ASCII
    // cases, so a comparison that masked it blindly would call them equal.
    EXPECT_FALSE(equal_ignoring_ascii_case("\xC3\x84", "\xC3\xA4"));
    EXPECT_FALSE(equal_ignoring_ascii_case("http", "https"));
}

TEST(Utf8Text, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const std::vector<Case> cases = {
        {"  title\t\n", "title"},
        {"\v title \v", "title"},                            // U+000B
        {"\xC2\x85title\xC2\x85", "title"},                  // U+0085 next line
        {"\xC2\xA0\xE3\x80\x80title\xE2\x80\xA8", "title"},  // no-break, ideographic, line sep.
        {"\xE2\x80\x8Btitle", "\xE2\x80\x8Btitle"},          // zero-width space is no white space
        {" a  b ", "a  b"},
        {" \t\v\xC2\x85 ", ""},
        {"", ""},
        {" \xFF title ", "\xFF title"},  // invalid bytes are kept
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;
}

TEST(Utf8Text, ValidityFollowsTheStandardForm) {
    // The explicit length keeps the zero byte inside the text; a plain literal would end after
    // "a".
    EXPECT_TRUE(is_valid_utf8(std::string("a\0b", 3)));
    EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x93\x96"));
    // In order: an overlong form of "/", the surrogate U+D800, U+110000 just above the last code
    // point, a sequence cut short, and a continuation byte on its own.
    for (const char* invalid : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"})
        EXPECT_FALSE(is_valid_utf8(invalid)) << invalid;
}

TEST(Utf8Text, AppendsEachEncodingLength) {
    std::string out;
    // One code point for each length from 1 to 4 bytes, appended to the same string, so earlier
    // output must survive.
    for (std::uint32_t code_point : {0x24u, 0xA2u, 0x20ACu, 0x10348u}) append_utf8(out, code_point);
    EXPECT_EQ(out, "$\xC2\xA2\xE2\x82\xAC\xF0\x90\x8D\x88");
}

TEST(Utf8Text, EscapesControlCharactersAndLineSeparatorsOnly) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const std::vector<Case> cases = {
        {"a.html\n[2026-12-16][00:00:00][quirevane][ERROR] FORGED",
         "a.html\\n[2026-12-16][00:00:00][quirevane][ERROR] FORGED"},
        {"cr\rlf\ntab\t", "cr\\rlf\\ntab\\t"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x01\x1B[31mred\x1F\x7F", "\\x01\\x1B[31mred\\x1F\\x7F"},
        {"\xC2\x80\xC2\x85\xC2\x9B\xC2\x9F", "\\u{0080}\\u{0085}\\u{009B}\\u{009F}"},  // C1 controls
        {"line\xE2\x80\xA8para\xE2\x80\xA9", "line\\u{2028}para\\u{2029}"},
        // Kept: printable text, a backslash, other Unicode, invalid bytes (even 0x85 alone).
        {"C:\\Books \xC2\xA0\xC2\xA9 \xE2\x80\x8B \xF0\x9F\x93\x96",
         "C:\\Books \xC2\xA0\xC2\xA9 \xE2\x80\x8B \xF0\x9F\x93\x96"},
        {"\x85\xFF\xC2", "\x85\xFF\xC2"},
        {"", ""},
    };
    // The escaped form labels a failure, because the raw text would put control characters into
    // the test output.
    for (const auto& [text, escaped] : cases) EXPECT_EQ(escape_control_characters(text), escaped) << escaped;
}

TEST(Uuid, RandomVersionFourInItsTextForm) {
    // The "4" is the version, and one of 8, 9, a or b carries the variant bits; only lower-case
    // digits match.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string uuid = random_uuid();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    // A set drops duplicates, so a size of 100 means that no value came twice.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Base64, EncodesWithPadding) {
    EXPECT_EQ(encode_base64(""), "");
    EXPECT_EQ(encode_base64("f"), "Zg==");
    EXPECT_EQ(encode_base64("fo"), "Zm8=");
    EXPECT_EQ(encode_base64("foo"), "Zm9v");
    // These bytes split into the six-bit values 62, 63, 60 and 0, which brings in "+" and "/", the
    // two characters that differ in the URL variant.
    EXPECT_EQ(encode_base64(std::vector<std::uint8_t>{0xFB, 0xFF, 0x00}), "+/8A");
    const std::string long_text(100, 'x');  // no line breaks in long output
    EXPECT_EQ(encode_base64(long_text).find('\n'), std::string::npos);
}

TEST(Base64, StrictDecoderTakesBackWhatTheEncoderWrote) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    // The sizes leave 0, 1 and 2 bytes after the last full group of three, and 256 runs through
    // every byte value.
    for (std::size_t size : {0u, 1u, 2u, 3u, 256u}) {
        const std::vector<std::uint8_t> part(bytes.begin(),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(decode_base64_strict(encode_base64(part)), part) << size;
    }
}

TEST(Base64, StrictDecoderRefusesOtherForms) {
    // "Zh==" has the right shape, but its unused low bits are not zero; a lenient decoder would
    // read it as "f", just like "Zg==". The others have wrong padding, white space, the URL
    // alphabet or text after the padding.
    for (const char* text : {"Zg", "Zg=", "Zh==", "Zm9v\n", "Zm 9v", "-_8A", "Z===", "=Zg=", "Zg==Zg=="})
        EXPECT_FALSE(decode_base64_strict(text)) << text;
}

}  // namespace
}  // namespace quirevane::common
