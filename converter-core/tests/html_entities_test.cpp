/*
 * Runs one table of inputs through three decoders and compares the results with a column for each,
 * so a row shows how far each decoder goes: ampersands, then angle brackets too, then quotes and
 * numeric references as well.
 */
#include "engine/html/html_entities.hpp"

#include <gtest/gtest.h>

namespace converter_core {
namespace {

struct DecodeCase {
    std::string input;
    std::string ampersands;
    std::string markup;
    std::string html;
};

TEST(HtmlEntities, EachDecoderTakesItsReferencesInOnePass) {
    // The text &amp;lt; has to stop at &lt; in all three columns, since decoding the result again
    // would give a bare angle bracket. Numbers that name no character (zero, a surrogate, above
    // 10FFFF) become U+FFFD, while unfinished or unknown references stay as written.
    const std::vector<DecodeCase> cases = {
        {"a.png?w=1&amp;h=2", "a.png?w=1&h=2", "a.png?w=1&h=2", "a.png?w=1&h=2"},
        {"x &lt; y &gt; z", "x &lt; y &gt; z", "x < y > z", "x < y > z"},
        {"&amp;lt;", "&lt;", "&lt;", "&lt;"},
        {"&quot;q&quot; &apos;s&apos;", "&quot;q&quot; &apos;s&apos;", "&quot;q&quot; &apos;s&apos;",
         "\"q\" 's'"},
        {"caf&#233; caf&#xE9; caf&#XE9;", "caf&#233; caf&#xE9; caf&#XE9;", "caf&#233; caf&#xE9; caf&#XE9;",
         "caf\u00e9 caf\u00e9 caf\u00e9"},
        {"&#0; &#xD800; &#x110000;", "&#0; &#xD800; &#x110000;", "&#0; &#xD800; &#x110000;",
         "\uFFFD \uFFFD \uFFFD"},
        {"&#65 &#x; &#; &nbsp; & &", "&#65 &#x; &#; &nbsp; & &", "&#65 &#x; &#; &nbsp; & &",
         "&#65 &#x; &#; &nbsp; & &"},
        {"no references", "no references", "no references", "no references"},
        {"", "", "", ""},
    };
    for (const auto& [input, ampersands, markup, html] : cases) {
        EXPECT_EQ(decode_ampersands(input), ampersands) << input;
        EXPECT_EQ(decode_markup_references(input), markup) << input;
        EXPECT_EQ(unescape_html_entities(input), html) << input;
    }
}

}  // namespace
}  // namespace converter_core
