#pragma once

// Markdown whose inline runs the Markdown library is known to take in time beyond linear, one
// shape for each kind of run: bracket and image openers, link reference definitions, backtick
// runs, emphasis and strikethrough delimiters, "<" and "&" runs, table rows of many pipes, and
// delimiter rows that open no table.
// Each piece of a shape carries one numbered word ("w1", "w2", …), which a book of it must show
// in order. A shape that opens with "<" starts inside a line, where the library reads it as
// inline markup rather than as the start of an HTML block.

#include <fmt/format.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quirevane::test_support {

struct HostileMarkdownShape {
    std::string name;
    std::string start;                      // written once before the pieces
    std::function<std::string(int)> piece;  // the piece that carries word i
    std::string end;                        // written once after the pieces
};

inline const std::vector<HostileMarkdownShape>& hostile_markdown_shapes() {
    static const std::vector<HostileMarkdownShape> shapes = {
        {"image openers before links", "", [](int i) { return fmt::format("![[w{}]()", i); }},
        {"image openers", "", [](int i) { return fmt::format("![w{} ", i); }},
        {"link openers", "", [](int i) { return fmt::format("[w{} ", i); }},
        {"link openers before links", "", [](int i) { return fmt::format("[[w{}]()", i); }},
        {"nested brackets", "", [](int i) { return fmt::format("[[w{}] ", i); }},
        {"closers without openers", "", [](int i) { return fmt::format("w{}] ", i); }},
        {"unfinished links", "", [](int i) { return fmt::format("[w{}](", i); }},
        {"unfinished link targets", "", [](int i) { return fmt::format("[w{}](<", i); }},
        {"reference definition lines", "[", [](int i) { return fmt::format("w{}\n", i); }},
        {"unfinished reference definitions", "", [](int i) { return fmt::format("[w{}]:\n\n", i); }},
        {"reference definition titles", "[a]: /u '", [](int i) { return fmt::format("w{}\n", i); }},
        {"backtick runs of many lengths", "",
         [](int i) {
             return fmt::format("{}w{} ", std::string(static_cast<std::size_t>(i % 50 + 1), '`'), i);
         }},
        {"unmatched backticks", "", [](int i) { return fmt::format("``w{}` ", i); }},
        {"emphasis openers", "", [](int i) { return fmt::format("*w{} _a ", i); }},
        {"emphasis inside words", "", [](int i) { return fmt::format("a**b w{} ", i); }},
        {"mixed emphasis delimiters", "", [](int i) { return fmt::format("*_**w{} ", i); }},
        {"emphasis runs of many lengths", "",
         [](int i) {
             return fmt::format("{}w{} ", std::string(static_cast<std::size_t>(i % 40 + 1), '*'), i);
         }},
        {"tag openers", "Text ", [](int i) { return fmt::format("<w{} ", i); }},
        {"unclosed tag attributes", "Text <a x=\"", [](int i) { return fmt::format("w{} ", i); }},
        {"unclosed comments", "Text ", [](int i) { return fmt::format("<!--w{} ", i); }},
        {"unclosed processing instructions", "Text ", [](int i) { return fmt::format("<?w{} ", i); }},
        {"unclosed character data", "Text ", [](int i) { return fmt::format("<![CDATA[w{} ", i); }},
        {"unclosed declarations", "Text ", [](int i) { return fmt::format("<!X w{} ", i); }},
        {"processing instructions ended in a later block", "Text ",
         [](int i) { return fmt::format("<?w{} ", i); }, "\n# ?>\n"},
        {"processing instructions ended in a later cell", "a|b\n-|-\n| ",
         [](int i) { return fmt::format("<?w{} ", i); }, " | ?> |\n"},
        {"declarations ended in a quote", "Text ", [](int i) { return fmt::format("<!X w{} ", i); },
         "\n> a > b\n"},
        {"end tag openers", "Text ", [](int i) { return fmt::format("</w{} ", i); }},
        {"unclosed autolinks", "Text ", [](int i) { return fmt::format("<http:w{} ", i); }},
        {"entity openers", "", [](int i) { return fmt::format("&#w{} &a", i); }},
        {"strikethrough openers", "", [](int i) { return fmt::format("~w{} ~~a ", i); }},
        {"strikethrough runs of many lengths", "",
         [](int i) {
             return fmt::format("{}w{} ", std::string(static_cast<std::size_t>(i % 5 + 1), '~'), i);
         }},
        {"table row of many pipes", "a|b\n-|-\n", [](int i) { return fmt::format("w{}|", i); }},
        {"table rows of many pipes", "a|b\n-|-\n", [](int i) { return fmt::format("|w{}||||||\n", i); }},
        {"delimiter rows of fewer cells than their header", "",
         [](int i) { return fmt::format("a|b|w{}\n-|-\n", i); }},
        {"delimiter rows of more cells than their header", "",
         [](int i) { return fmt::format("w{}\n|-|-|\n", i); }},
        {"delimiter rows of two widths in turn", "",
         [](int i) { return fmt::format("a|b|w{}\n-|-\n-|-|-\n", i); }},
    };
    return shapes;
}

// The shape's Markdown of about `bytes` bytes; `words` is set to the number of words it holds.
inline std::string hostile_markdown(const HostileMarkdownShape& shape, std::size_t bytes, int& words) {
    std::string text = shape.start;
    words = 0;
    while (text.size() < bytes) text += shape.piece(++words);
    return text + shape.end;
}

}  // namespace quirevane::test_support
