// A hostile page through the web road's HTML stages: parse and readable article, Markdown, and
// the XHTML a chapter is written from. The chapter must be well-formed XML without active content.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/html/article_cleanup.hpp"
#include "engine/html/xhtml_fixes.hpp"
#include "engine/markdown/html_to_markdown.hpp"
#include "engine/markdown/markdown_renderer.hpp"
#include "engine/readability/readability.hpp"
#include "oracles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    using namespace converter_core;
    auto article = readability::extract_article(page, "https://example.org/a/page.html");
    if (!article) return 0;
    // The web chapter and the Markdown chapter as the book writers make them.
    quirevane::fuzz::expect_safe_xml(
        fix_xhtml(strip_invalid_xml_chars(clean_readability_html(article->content))), true);
    const std::string markdown = html_to_markdown(article->content);
    quirevane::fuzz::expect_safe_xml(fix_xhtml(render_markdown(markdown, RawHtml::Keep)), true);
    return 0;
}
