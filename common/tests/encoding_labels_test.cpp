#include "common/net/encoding_labels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/ascii_text.hpp"
#include "common/net/charset_decoding.hpp"

namespace quirevane::common {
namespace {

// A few bytes of each encoding and the text the standard reads in them: where a label names a
// narrower charset than its encoding (gb2312, euc-kr, iso-8859-9, latin1, ascii, shift_jis ...),
// characters only the encoding has.
struct EncodingSample {
    std::string_view encoding;
    std::string bytes;
    std::string text;
};

const std::vector<EncodingSample> kSamples = {
    {"UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", "café €"},
    {"IBM866", "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
    {"ISO-8859-2", "\xB1\xE6\xBF", "ąćż"},
    {"ISO-8859-3", "\xA1\xFD", "Ħŭ"},
    {"ISO-8859-4", "\xA1\xE0", "Ąā"},
    {"ISO-8859-5", "\xBF\xE0\xD8", "При"},
    {"ISO-8859-6", "\xC7\xE4", "ال"},
    {"ISO-8859-7", "\xA4\xC1\xE1", "€Αα"},
    {"ISO-8859-8", "\xE0\xFA", "את"},
    {"ISO-8859-8-I", "\xE0\xFA", "את"},
    {"ISO-8859-10", "\xA1\xBF", "Ąŋ"},
    {"ISO-8859-13", "\xA1\xFF", "”’"},
    {"ISO-8859-14", "\xA1\xF0", "Ḃŵ"},
    {"ISO-8859-15", "\xA4\xBD", "€œ"},
    {"ISO-8859-16", "\xAA\xBA\xA4", "Șș€"},
    {"KOI8-R", "\xF0\xD2\xC9", "При"},
    {"KOI8-U", "\xA4\xAE\xBE", "єўЎ"},
    {"macintosh", "\x8E\xDB", "é€"},
    {"windows-874", "\x80\xA1", "€ก"},
    {"windows-1250", "\x8A\xB9", "Šą"},
    {"windows-1251", "\xCF\xF0", "Пр"},
    {"windows-1252", "\x80\x93\xE9\x94\x81", "€“é”\u0081"},
    {"windows-1253", "\x80\xC1", "€Α"},
    {"windows-1254", "\x80\x93\xD0\x94", "€“Ğ”"},
    {"windows-1255", "\x80\xE0\xCA", "€א\u05BA"},
    {"windows-1256", "\x80\xC7\x8A", "€اٹ"},
    {"windows-1257", "\x80\xC0", "€Ą"},
    {"windows-1258", "\x80\xC3", "€Ă"},
    {"x-mac-cyrillic", "\x80\xDF", "Ая"},
    {"GBK", "\xD6\xEC\xE9\x46\xBB\xF9 \xD5\xC5\x88\xD2 \x81\x40 \x80", "朱镕基 张堃 丂 €"},
    {"gb18030", "\xD6\xEC\xE9\x46\xBB\xF9 \x95\x32\x82\x36 \x80", "朱镕基 \U00020000 €"},
    {"Big5", "\xA6\xB6\xB0\xF2\x88\x62\x88\x40\xA3\xE1", "朱基\u00CA\u0304\u31C0€"},
    {"EUC-JP", "\xB0\xA1\x8E\xB1\xAD\xA1\x8F\xB0\xA1", "亜ｱ①丂"},
    {"ISO-2022-JP", "\x1B$B0!\x1B(B \x1B(I1\x1B(B \x1B(J\\\x1B(B", "亜 ｱ ¥"},
    {"Shift_JIS", "\x88\x9F\xB1\x87\x40\xED\x40\\~", "亜ｱ①纊\\~"},
    {"EUC-KR", "\xB0\xA1\x81\x41\xC8\xA1", "\uAC00\uAC02\uD624"},
    {"replacement", "abc", "\uFFFD"},
    {"UTF-16BE",
     std::string("\x00"
                 "A\x00\xE9\xD8\x3D\xDE\x00",
                 8),
     "Aé😀"},
    {"UTF-16LE", std::string("A\x00\xE9\x00\x3D\xD8\x00\xDE", 8), "Aé😀"},
    {"x-user-defined", "A\x80\xFF", "A\uF780\uF7FF"},
};

const EncodingSample& sample_of(std::string_view encoding) {
    const auto found = std::ranges::find(kSamples, encoding, &EncodingSample::encoding);
    EXPECT_NE(found, kSamples.end()) << encoding;
    return found == kSamples.end() ? kSamples.front() : *found;
}

// Letters of a label swapped to upper case, with white space around it, as pages write them.
std::string as_written(std::string_view label) {
    std::string written = " ";
    for (const char c : label) written += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return written + "\t";
}

TEST(EncodingLabels, EveryLabelOfTheStandardDecodesAsItsEncoding) {
    for (const EncodingLabel& entry : standard_encoding_labels()) {
        SCOPED_TRACE(std::string(entry.label));
        const EncodingSample& sample = sample_of(entry.encoding);
        EXPECT_EQ(encoding_for_label(as_written(entry.label)), entry.encoding);
        EXPECT_EQ(decode_page_text(sample.bytes, "text/html; charset=" + std::string(entry.label)),
                  sample.text);
        EXPECT_EQ(decode_to_utf8(sample.bytes, entry.label), sample.text);
    }
}

// In a page's own declaration UTF-16 labels read as UTF-8 (the bytes reached the parser as bytes
// of an ASCII-compatible encoding) and x-user-defined as windows-1252.
TEST(EncodingLabels, EveryLabelDeclaredInThePageDecodesAsTheHtmlStandardSays) {
    for (const EncodingLabel& entry : standard_encoding_labels()) {
        SCOPED_TRACE(std::string(entry.label));
        const std::string head = "<meta charset=\"" + std::string(entry.label) + "\"><p>";
        std::string bytes = sample_of(entry.encoding).bytes;
        std::string text = sample_of(entry.encoding).text;
        if (entry.encoding.starts_with("UTF-16")) {
            bytes = text = "caf\xC3\xA9";
        } else if (entry.encoding == "x-user-defined") {
            bytes = "A\x80\xFF";
            text = "A€ÿ";
        }
        const std::string expected = entry.encoding == "replacement" ? text : head + text + "</p>";
        EXPECT_EQ(decode_page_text(head + bytes + "</p>", std::nullopt), expected);
    }
}

// What is not a label of the standard declares nothing: the page is read as if undeclared.
TEST(EncodingLabels, TextsThatAreNotLabelsDeclareNothing) {
    const std::vector<std::string> not_labels = {"utf-7", "unicode-1-1-utf-7", "x-unheard-of", "",
                                                 "utf 8", "iso-8859-1x"};
    for (const std::string& text : not_labels) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(encoding_for_label(text));
        // "+AKM-" is the pound sign in UTF-7; undeclared ASCII stays as it is.
        EXPECT_EQ(decode_page_text("<meta charset=\"" + text + "\">+AKM-1", "text/html; charset=" + text),
                  "<meta charset=\"" + text + "\">+AKM-1");
        EXPECT_EQ(decode_page_text("caf\xE9", "text/html; charset=" + text), "café");
    }
}

}  // namespace
}  // namespace quirevane::common
