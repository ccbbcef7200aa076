#pragma once

// Generated shapes of preformatted text with the lines a browser shows for each: tables laid out
// inside the text, and line breaks before, between and after its lines.

#include <fmt/format.h>

#include <string>
#include <vector>

namespace converter_core::testing {

struct PreformattedShape {
    std::string name;
    std::string html;  // the <pre> element as the page writes it
    std::string code;  // the text its code block shows, without the last line's line end
};

// A table of 1 to 3 rows and columns in each of these ways of writing it: the cells of a row
// stand apart by a tab, every row on a line of its own, and text around the table on lines of
// its own; the white space of the page's source between cells and rows shows nothing.
inline std::vector<PreformattedShape> table_shapes() {
    enum class Way { Plain, HeaderRow, InlineMarkup, TextAround, InsideCode, SourceOnLines };
    const std::vector<std::pair<Way, std::string>> ways = {{Way::Plain, "plain cells"},
                                                           {Way::HeaderRow, "a header row"},
                                                           {Way::InlineMarkup, "inline markup"},
                                                           {Way::TextAround, "text around the table"},
                                                           {Way::InsideCode, "in a code element"},
                                                           {Way::SourceOnLines, "source laid out on lines"}};
    std::vector<PreformattedShape> shapes;
    for (const auto& [way, way_name] : ways) {
        for (int rows = 1; rows <= 3; ++rows) {
            for (int columns = 1; columns <= 3; ++columns) {
                const bool on_lines = way == Way::SourceOnLines;
                const std::string gap = on_lines ? "\n  " : "";
                const std::string cell_gap = on_lines ? "\n    " : "";
                std::string table = "<table>";
                std::string shown;
                for (int r = 1; r <= rows; ++r) {
                    table += gap + "<tr>";
                    if (r > 1) shown += '\n';
                    for (int c = 1; c <= columns; ++c) {
                        const std::string text = fmt::format("r{}c{}", r, c);
                        const std::string tag = way == Way::HeaderRow && r == 1 ? "th" : "td";
                        std::string content = text;
                        if (way == Way::InlineMarkup) {
                            const std::string markups[] = {
                                fmt::format("<b>r{}</b>c{}", r, c),
                                fmt::format("<span class=\"n\">r{}</span><i>c{}</i>", r, c),
                                fmt::format("<code>r{}</code><em>c{}</em>", r, c)};
                            content = markups[(c - 1) % 3];
                        }
                        table += cell_gap + "<" + tag + ">" + content + "</" + tag + ">";
                        if (c > 1) shown += '\t';
                        shown += text;
                    }
                    table += gap + "</tr>";
                }
                table += gap + "</table>";
                std::string html = table;
                if (way == Way::TextAround) {
                    html = "before the table" + table + "after the table";
                    shown = "before the table\n" + shown + "\nafter the table";
                }
                if (way == Way::InsideCode) html = "<code>" + html + "</code>";
                shapes.push_back({fmt::format("table of {} x {}, {}", rows, columns, way_name),
                                  "<pre>" + html + "</pre>", shown});
            }
        }
    }
    return shapes;
}

// 0 to 3 line breaks before and 0 to 2 after lines of text: every leading break is a blank line
// shown, the text keeps its lines, and no blank line follows the last one; text that starts with
// a line end loses that one line end, as the parser drops it.
inline std::vector<PreformattedShape> line_break_shapes() {
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"x", "x"}, {"x<br>y", "x\ny"}, {"x<br><br>y", "x\n\ny"}, {"x\ny", "x\ny"}};
    std::vector<PreformattedShape> shapes;
    for (int leading = 0; leading <= 3; ++leading) {
        for (int trailing = 0; trailing <= 2; ++trailing) {
            for (const auto& [html, shown] : texts) {
                std::string breaks_before;
                std::string breaks_after;
                for (int i = 0; i < leading; ++i) breaks_before += "<br>";
                for (int i = 0; i < trailing; ++i) breaks_after += "<br>";
                shapes.push_back({fmt::format("{} breaks, {:?}, {} breaks", leading, html, trailing),
                                  "<pre>" + breaks_before + html + breaks_after + "</pre>",
                                  std::string(static_cast<std::size_t>(leading), '\n') + shown});
            }
        }
    }
    for (const auto& [html, shown] :
         std::vector<std::pair<std::string, std::string>>{{"\nx", "x"},
                                                          {"\n\nx", "\nx"},
                                                          {"\n<br>x", "\nx"},
                                                          {"<br>\nx", "\n\nx"},
                                                          {"<code><br><br>x</code>", "\n\nx"}}) {
        shapes.push_back({fmt::format("text {:?}", html), "<pre>" + html + "</pre>", shown});
    }
    return shapes;
}

}  // namespace converter_core::testing
