/*
 * Checks epub_file_stem against a table of titles: outer spaces go, and a character that is not
 * kept becomes one underscore, so "Vol. 2/3" gives "Vol_ 2_3", while accented and Chinese letters
 * stay.
 */
#include "pdf/book_output.hpp"

#include <gtest/gtest.h>

namespace quirevane::pdf {
namespace {

TEST(EpubFileStem, OneCharacterForEachCharacter) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Calculus: Vol. 2/3", "Calculus_ Vol_ 2_3"},
        {"Physics & Chemistry (2nd ed.)", "Physics _ Chemistry _2nd ed__"},
        {"  D\u00e9j\u00e0 vu \u4e2d\u6587 \u2460  ", "D\u00e9j\u00e0 vu \u4e2d\u6587 \u2460"},
        {"a\tb", "a_b"},
        {"Q&A: Part 1", "Q_A_ Part 1"},
        {"kept-as_is", "kept-as_is"},
        {"broken \xff byte", "broken _ byte"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& [title, stem] : cases) EXPECT_EQ(epub_file_stem(title), stem) << title;
}

}  // namespace
}  // namespace quirevane::pdf
