/*
 * Checks that text escaping leaves both kinds of quotes alone, while attribute escaping also turns
 * double quotes into &quot;.
 */
#include "engine/html/html_escaping.hpp"

#include <gtest/gtest.h>

namespace converter_core {
namespace {

TEST(EscapeHtmlText, EscapesOnlyAmpersandAndAngleBrackets) {
    EXPECT_EQ(escape_html_text("a & <b> \"c\" 'd'"), "a &amp; &lt;b&gt; \"c\" 'd'");
    EXPECT_EQ(escape_html_attribute("a & \"c\""), "a &amp; &quot;c&quot;");
}

}  // namespace
}  // namespace converter_core
