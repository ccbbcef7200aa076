#pragma once

// The blocks of the book the PDF road makes of OCR pages: the text passes, the formulas left as
// LaTeX, the chapters cut as the Markdown book cuts them, and each chapter's XHTML read as a list
// of blocks, each its path of block elements and its words. And the shortest diff of two lists.

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/epub/epub_generator.hpp"
#include "engine/markdown/markdown_renderer.hpp"
#include "engine/pdf/formulas.hpp"
#include "engine/pdf/ocr_pages.hpp"
#include "engine/pdf/text_passes.hpp"

namespace converter_core::pdf {

namespace book_blocks_detail {

inline bool is_block_element(std::string_view name) {
    static const std::vector<std::string_view> names = {
        "p",  "h1",         "h2",     "h3",         "h4",    "h5",    "h6",    "li", "ul",
        "ol", "blockquote", "pre",    "hr",         "table", "thead", "tbody", "tr", "th",
        "td", "div",        "figure", "figcaption", "dl",    "dt",    "dd"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

inline std::string attribute(std::string_view tag, std::string_view name) {
    const std::string key = " " + std::string(name) + "=\"";
    const auto start = tag.find(key);
    if (start == std::string_view::npos) return {};
    const auto end = tag.find('"', start + key.size());
    return std::string(tag.substr(start + key.size(), end - start - key.size()));
}

}  // namespace book_blocks_detail

// Each block of the XHTML as "path: words", the path its open block elements ("blockquote>p");
// a picture as "path>img alt"; the lines of a block broken by line breaks as blocks of their
// own. Attributes, inline elements and the spacing of words aside.
inline std::vector<std::string> blocks_of_xhtml(std::string_view html) {
    using namespace book_blocks_detail;
    std::vector<std::string> open;
    std::vector<std::string> blocks;
    std::string words;
    // A list item's paragraph is the item: a loose list and a tight one hold the same blocks.
    const auto path = [&] {
        std::string text = "body";
        for (std::size_t i = 0; i < open.size(); ++i)
            if (!(open[i] == "p" && i > 0 && open[i - 1] == "li")) text += ">" + open[i];
        return text;
    };
    const auto flush = [&] {
        while (!words.empty() && words.back() == ' ') words.pop_back();
        if (!words.empty()) blocks.push_back(path() + ": " + words);
        words.clear();
    };
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] != '<') {
            // A listing's lines stay lines: each line end is a word "|" of its own.
            const bool listing = std::find(open.begin(), open.end(), "pre") != open.end();
            if (html[i] == '\n' && listing && !words.empty()) words += words.back() == ' ' ? "| " : " | ";
            const bool space = html[i] == ' ' || html[i] == '\n' || html[i] == '\t' || html[i] == '\r';
            if (!space)
                words += html[i];
            else if (!words.empty() && words.back() != ' ')
                words += ' ';
            continue;
        }
        const std::size_t end = html.find('>', i);
        if (end == std::string_view::npos) break;
        const std::string_view tag = html.substr(i, end - i + 1);
        i = end;
        const bool closing = tag.size() > 1 && tag[1] == '/';
        std::string name;
        for (std::size_t c = closing ? 2 : 1;
             c < tag.size() && std::isalnum(static_cast<unsigned char>(tag[c])); ++c)
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(tag[c])));
        if (name == "img") {
            flush();
            blocks.push_back(path() + ">img " + attribute(tag, "alt"));
            continue;
        }
        // A line break ends a line of its own: where a page ends with a sentence, the join may
        // keep the next page's first paragraph on a line of its own instead of opening a paragraph.
        if (name == "br") {
            flush();
            continue;
        }
        if (!is_block_element(name)) continue;
        flush();
        if (closing) {
            if (!open.empty() && open.back() == name) open.pop_back();
        } else if (!tag.ends_with("/>")) {
            open.push_back(name);
        }
    }
    flush();
    return blocks;
}

// The chapters of the Markdown as the Markdown book cuts them: at chapter marks when a heading
// carries one, else at level-1 headings.
inline std::vector<EpubChapter> book_chapters(std::string_view markdown) {
    const auto blocks = render_markdown_blocks(markdown, RawHtml::Keep);
    const bool marked = std::any_of(blocks.begin(), blocks.end(), [](const MarkdownBlock& block) {
        return block.heading && std::find(block.heading->classes.begin(), block.heading->classes.end(),
                                          "chapter-marker") != block.heading->classes.end();
    });
    std::vector<EpubChapter> chapters;
    if (marked) chapters = split_at_chapter_markers(markdown);
    if (chapters.empty()) chapters = split_markdown_chapters(markdown);
    return chapters;
}

struct BookOfPages {
    std::string markdown;             // the passes' Markdown, formulas restored
    std::vector<std::string> blocks;  // of all chapters, in order
};

// The book of the pages, its pictures saved under `work`; a failure of the passes is one block
// saying so.
inline BookOfPages book_of_pages(const std::vector<OcrPageInput>& pages, const std::filesystem::path& work) {
    const auto passed = run_pdf_text_passes(pages, work, {});
    if (!passed) return {{}, {"the text passes failed"}};
    BookOfPages book{restore_unresolved_formulas(passed->markdown, passed->formulas).markdown, {}};
    for (const auto& chapter : book_chapters(book.markdown)) {
        const auto blocks = blocks_of_xhtml(chapter.html);
        book.blocks.insert(book.blocks.end(), blocks.begin(), blocks.end());
    }
    return book;
}

// The lines that differ between the two lists, "-" for the expected one and "+" for the actual
// one, each change with the line before and after it.
inline std::string shortest_diff(const std::vector<std::string>& expected,
                                 const std::vector<std::string>& actual) {
    const std::size_t n = expected.size();
    const std::size_t m = actual.size();
    std::vector<std::vector<std::size_t>> common(n + 1, std::vector<std::size_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            common[i][j] = expected[i] == actual[j] ? common[i + 1][j + 1] + 1
                                                    : std::max(common[i + 1][j], common[i][j + 1]);
    std::vector<std::string> lines;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && expected[i] == actual[j]) {
            lines.push_back("  " + expected[i++]);
            ++j;
        } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
            lines.push_back("+ " + actual[j++]);
        } else {
            lines.push_back("- " + expected[i++]);
        }
    }
    std::string diff;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const auto changed = [&](std::size_t at) { return at < lines.size() && lines[at][0] != ' '; };
        if (changed(k) || changed(k + 1) || (k > 0 && changed(k - 1)))
            diff += lines[k] + "\n";
        else if (!diff.empty() && !diff.ends_with("...\n"))
            diff += "...\n";
    }
    return diff;
}

}  // namespace converter_core::pdf
