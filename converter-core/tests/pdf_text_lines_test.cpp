#include <gtest/gtest.h>

#include <string>

#include "engine/pdf/text_lines.hpp"

namespace converter_core::pdf {
namespace {

struct TrimCase {
    std::string name;
    std::string text;
    std::string trimmed;
};

// White space is Unicode white space at either end, ASCII or not, in any order; what is not a
// character (a stray byte) is kept.
TEST(PdfTextLines, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
    const std::vector<TrimCase> cases = {
        {"ASCII white space", " \t\r\n\v\fword word \t\n", "word word"},
        {"no-break and ideographic spaces", "\u00A0\u3000word\u3000\u00A0", "word"},
        {"ASCII spaces outside other spaces", " \u2003 word \u2003 ", "word"},
        {"other spaces outside ASCII spaces", "\u2028 \tword\t \u2029", "word"},
        {"a line of another script", " \u00E9t\u00E9 ", "\u00E9t\u00E9"},
        {"white space only", " \u00A0\t\u3000 ", ""},
        {"a stray byte at the end", "word \xC3", "word \xC3"},
        {"separators are no white space", "\x1Fword\x1C", "\x1Fword\x1C"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.text), c.trimmed) << c.name;
        EXPECT_EQ(trim_start(trim_end(c.text)), c.trimmed) << c.name;
        EXPECT_EQ(trim_end(trim_start(c.text)), c.trimmed) << c.name;
        EXPECT_EQ(is_blank(c.text), c.trimmed.empty()) << c.name;
    }
}

}  // namespace
}  // namespace converter_core::pdf
