/*
 * Checks two name cleaners against tables of inputs and exact results. Each loop uses EXPECT and
 * prints the input, so one wrong row doesn't hide the others. The cleaners differ on dots:
 * safe_name replaces each one, while sanitize_file_stem keeps those inside and trims those at the
 * ends.
 */
#include "engine/book_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace converter_core {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(SafeName, KeepsLettersDigitsSpacesDashesAndUnderscores) {
    const std::vector<TextCase> cases = {
        {"Trip: Rome & Paris (2024)", "Trip_ Rome _ Paris _2024_"},
        {"  My Tabs  ", "My Tabs"},
        {"report.final", "report_final"},
        {"???", "___"},
        {"", ""},
        {"    ", ""},
        {"Ελληνικά και العربية ١٢٣", "Ελληνικά και العربية ١٢٣"},
        {"a\tb", "a_b"},
        {"a\u00A0b", "a_b"},
        {"emoji 😀", "emoji _"},
        {"Ⅻ and ½", "Ⅻ and ½"},
        {"bad\xFF", "bad_"},
        {"Calculus: Vol. 2/3", "Calculus_ Vol_ 2_3"},
        {"Physics & Chemistry (2nd ed.)", "Physics _ Chemistry _2nd ed__"},
        {"  D\u00e9j\u00e0 vu \u4e2d\u6587 \u2460  ", "D\u00e9j\u00e0 vu \u4e2d\u6587 \u2460"},
        {"Q&A: Part 1", "Q_A_ Part 1"},
        {"kept-as_is", "kept-as_is"},
        {"broken \xff byte", "broken _ byte"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(safe_name(input), expected) << input;
}

TEST(SanitizeFileStem, ReplacesForbiddenAndControlCharactersAndTrimsDots) {
    // A stem of dots alone ends up empty.
    const std::vector<TextCase> cases = {
        {"tab_1_img_2", "tab_1_img_2"},
        {"..a:b..", "a_b"},
        {"...", ""},
        {"a<b>c\"d/e\\f|g?h*i", "a_b_c_d_e_f_g_h_i"},
        {"x\x01y\x7F", "x_y_"},
        {"x\u0085y", "x_y"},
        {"café photo.v2", "café photo.v2"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(sanitize_file_stem(input), expected) << input;
}

}  // namespace
}  // namespace converter_core
