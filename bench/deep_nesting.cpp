// Times hostile pages through every HTML stage (parse, article extraction, HTML to Markdown,
// Markdown to XHTML): nested <div>s at growing depths, then one <p> with a growing number of
// attributes; the time should grow linearly in the page's size. The 2 MB page of nested <div>s
// must finish in under 2 s.
//
//   bench/deep_nesting

#include <fmt/format.h>

#include <chrono>
#include <string>

#include "engine/dom/dom.hpp"
#include "engine/html/xhtml_fixes.hpp"
#include "engine/markdown/html_to_markdown.hpp"
#include "engine/markdown/markdown_renderer.hpp"
#include "engine/readability/readability.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds a well-formed page in which every <div> is closed, with a single paragraph at the
// innermost level.
std::string nested_page(std::size_t depth) {
    std::string html = "<!DOCTYPE html><html><head><title>Deep</title></head><body>";
    // Each level costs 11 bytes, 5 for <div> and 6 for </div>, so a depth of 10,000 needs 110,000
    // bytes; the 200 cover the paragraph and the closing tags.
    html.reserve(html.size() + depth * 11 + 200);
    for (std::size_t i = 0; i < depth; ++i) html += "<div>";
    html += "<p>A paragraph at the bottom of the page, long enough to be read as an article's text.</p>";
    for (std::size_t i = 0; i < depth; ++i) html += "</div>";
    return html + "</body></html>";
}

// One paragraph carrying `count` distinct attributes.
std::string many_attributes_page(std::size_t count) {
    std::string html = "<!DOCTYPE html><html><head><title>Attributes</title></head><body><p";
    // An attribute takes 6 bytes plus the digits of its number, so 12 is enough for up to
    // 1,000,000 of them, whose highest number, 999999, has six digits.
    html.reserve(html.size() + count * 12 + 200);
    // The number makes every name different. An HTML parser drops a repeated attribute name, so
    // equal names would leave a single attribute on the element.
    for (std::size_t i = 0; i < count; ++i) html += fmt::format(" a{}=\"v\"", i);
    return html +
           ">A paragraph with many attributes, long enough to be read as an article's "
           "text.</p></body></html>";
}

// Runs the stages in order and prints one row. The Markdown stages work on the result of the stage
// before, while extraction gets the page's text again and not the parsed document. That document
// lives until the function returns, so freeing it is in none of the figures.
void measure(std::string_view label, const std::string& html) {
    const auto start = Clock::now();
    auto document = converter_core::dom::Document::parse(html);
    const double parse = seconds_since(start);
    auto stage = Clock::now();
    auto article = converter_core::readability::extract_article(html, "https://bench.example/deep.html");
    const double extract = seconds_since(stage);
    stage = Clock::now();
    // When no article is found the whole page is converted instead, so the later stages still have
    // input to work on.
    const std::string markdown = converter_core::html_to_markdown(article ? article->content : html);
    const double to_markdown = seconds_since(stage);
    stage = Clock::now();
    // Rendering and the XHTML fixes are timed together and share one column.
    const std::string xhtml =
        converter_core::fix_xhtml(converter_core::render_markdown(markdown, converter_core::RawHtml::Listed));
    const double to_xhtml = seconds_since(stage);
    fmt::print("{:<14} {:>9.1f} {:>9.3f} {:>9.3f} {:>9.3f} {:>9.3f} {:>9.3f}\n", label, html.size() / 1024.0,
               parse, extract, to_markdown, to_xhtml, seconds_since(start));
}

}  // namespace

int main() {
    fmt::print("{:<14} {:>9} {:>9} {:>9} {:>9} {:>9} {:>9}\n", "depth", "KiB", "parse s", "extract s", "md s",
               "xhtml s", "total s");
    // The depth grows 5 times and then 4 times, so linear stages should take about 5 and then 4
    // times as long from row to row.
    for (std::size_t depth : {10'000, 50'000, 200'000}) measure(fmt::format("{}", depth), nested_page(depth));
    // The size divided by the 5 bytes of <div> gives 419,430 tags, more than twice the deepest
    // page above.
    const std::size_t two_megabytes = 2 * 1024 * 1024 / 5;
    std::string hostile = "<html><body>";
    // No tag is closed, so the parser has to close all of these elements itself at the end of the
    // input.
    for (std::size_t i = 0; i < two_megabytes; ++i) hostile += "<div>";
    measure("2 MB unclosed", hostile);

    fmt::print("\n{:<14} {:>9} {:>9} {:>9} {:>9} {:>9} {:>9}\n", "attributes", "KiB", "parse s", "extract s",
               "md s", "xhtml s", "total s");
    // The steps are 8, about 3 and 4 times, to be compared with the growth of the times in the
    // same way.
    for (std::size_t count : {10'000, 80'000, 250'000, 1'000'000})
        measure(fmt::format("{}", count), many_attributes_page(count));
    return 0;
}
