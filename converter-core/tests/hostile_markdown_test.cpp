// Markdown whose inline runs the Markdown library takes beyond linear time: every word of each
// shape stays in the book, in order and unchanged, while ordinary text reaches the library byte
// for byte; and a small conversion beside a hostile book does not wait for it.

#include "hostile_markdown.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "checked_book_text.hpp"
#include "conversion_run.hpp"
#include "engine/ebook_processor.hpp"
#include "engine/markdown/extension_characters.hpp"
#include "engine/markdown/inline_run_bound.hpp"
#include "engine/markdown/markdown_renderer.hpp"
#include "engine/markdown/pipe_table_bound.hpp"

namespace converter_core {
namespace {

namespace fs = std::filesystem;
using quirevane::test_support::hostile_markdown;
using quirevane::test_support::hostile_markdown_shapes;

// The numbered words of a text, in order.
std::vector<int> numbered_words(const std::string& text) {
    static const std::regex word("\\bw([0-9]+)\\b");
    std::vector<int> words;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), word); match != std::sregex_iterator();
         ++match)
        words.push_back(std::stoi((*match)[1].str()));
    return words;
}

std::vector<int> one_to(int count) {
    std::vector<int> words;
    for (int i = 1; i <= count; ++i) words.push_back(i);
    return words;
}

std::string written_book(const std::string& markdown, const std::string& title, testing::ConversionRun& run) {
    const fs::path file = run.scratch.path() / "content.md";
    std::ofstream(file, std::ios::binary) << markdown;
    const auto book = convert_markdown_file_to_epub(file, title, title + ".epub", false, run.config);
    return book ? *book : std::string();
}

std::string heading(std::size_t shape) {
    return "Shape " + std::to_string(shape + 1) + ".";
}

// Each shape is a chapter of one OCR book, long enough for every bound to act: the chapter shows
// the shape's words in order and no backslash the bound put in.
TEST(HostileMarkdown, EveryWordOfEachShapeStaysInTheBookInOrder) {
    constexpr std::size_t shape_bytes = 40000;
    std::string markdown;
    std::vector<int> word_counts;
    for (const auto& shape : hostile_markdown_shapes()) {
        int words = 0;
        markdown += "# " + heading(word_counts.size()) + "\n\n" +
                    hostile_markdown(shape, shape_bytes, words) + "\n\n";
        word_counts.push_back(words);
    }
    testing::ConversionRun run(false);
    const std::string book = written_book(markdown, "Hostile", run);
    ASSERT_FALSE(book.empty());
    const std::string shown = testing::checked_book_text(book).shown;

    const auto& shapes = hostile_markdown_shapes();
    std::size_t from = 0;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(shapes[i].name);
        const std::size_t start = shown.find(heading(i), from);
        ASSERT_NE(start, std::string::npos);
        const std::size_t end = i + 1 < shapes.size() ? shown.find(heading(i + 1), start) : shown.size();
        ASSERT_NE(end, std::string::npos);
        const std::string chapter = shown.substr(start + heading(i).size(), end - start - heading(i).size());
        EXPECT_EQ(numbered_words(chapter), one_to(word_counts[i]));
        EXPECT_EQ(chapter.find('\\'), std::string::npos);
        from = end;
    }
}

// What ordinary text holds of the same characters reaches the library unchanged; runs inside code
// stay as they are, however long.
TEST(HostileMarkdown, OrdinaryTextAndCodeReachTheLibraryUnchanged) {
    std::string many_links;
    for (int i = 0; i < 2000; ++i)
        many_links += "[w" + std::to_string(i) + "](https://x.test/" + std::to_string(i) + ") ";
    std::string many_formulas;
    for (int i = 0; i < 2000; ++i)
        many_formulas += "![x_" + std::to_string(i) + "](math_images/f" + std::to_string(i) + ".png) ";
    std::string intervals;
    for (int i = 0; i < 200; ++i) intervals += "[0, " + std::to_string(i) + ") ";
    std::string wide_row = "|";
    for (int i = 0; i < 1000; ++i) wide_row += " c |";
    const std::string openers_in_code(20000, '[');
    // The web roads write a page's "<" as "\<": what its text says of markup is no markup.
    std::string steps;
    std::string step_rows = "| Step | Note |\n| --- | --- |\n";
    std::string files;
    std::string instructions;
    for (int i = 1; i <= 20; ++i) {
        steps += std::to_string(i) + ". open the file and type \\<?php at the top\n";
        step_rows += "| \\<?php step " + std::to_string(i) + " | \\<!DOCTYPE \\<![CDATA[ |\n";
        files += "- File " + std::to_string(i) + " begins \\<?xml version=\"1.0\"\n";
        instructions += "<?php echo " + std::to_string(i) + ";\n?> and <!X\ndeclared > here\n";
    }
    std::string unopened_delimiters;
    for (int i = 0; i < 16; ++i) unopened_delimiters += "a|b|w" + std::to_string(i) + "\n-|-\n";
    const std::vector<std::string> cases = {
        "A [link](https://x.test/) and ![a picture](images/p.png \"title\") with [nested [brackets]](u).",
        "[ref] and [text][ref], `code [with] brackets` and \\[escaped\\].\n\n[ref]: https://x.test/",
        many_links,
        many_formulas,
        intervals + "then [a link](https://x.test/)",
        "Some <![CDATA[kept]]> markup and <b>bold</b> <http://x.test/> a < b > c.",
        "Character data <![CDATA[over\ntwo lines]]> and <![CDATA[unended.",
        "Struck ~~words~~, *emphasis* and **strong** _words_.",
        wide_row + "\n" + wide_row,
        "```\n" + openers_in_code + "\n```",
        "~~~\n" + std::string(20000, '|') + "\n~~~",
        steps,
        step_rows,
        files,
        instructions,
        unopened_delimiters,
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_EQ(bound_inline_runs(text), text);
        EXPECT_EQ(bound_row_cells(text), text);
        EXPECT_EQ(bound_pipe_tables(text), text);
    }
}

// The library reads a whole paragraph again at each delimiter row that opens no table in it: past
// a few, such rows reach it with their first "|" escaped, which it shows as the same text.
TEST(HostileMarkdown, AParagraphHoldsAFewDelimiterRowsThatOpenNoTable) {
    std::string paragraph;
    for (int i = 0; i < 1000; ++i) paragraph += "a|b|w" + std::to_string(i) + "\n-|-\n";
    const std::string bounded = bound_pipe_tables(paragraph + "\nd|e\n-|-\nf|g");
    std::size_t unescaped = 0;
    for (std::size_t at = bounded.find("\n-|-"); at != std::string::npos; at = bounded.find("\n-|-", at + 1))
        ++unescaped;
    EXPECT_EQ(unescaped, 17);  // 16 in the paragraph, and the table's own
    const std::string html = render_markdown(bounded, RawHtml::Omit);
    EXPECT_EQ(html.find('\\'), std::string::npos);
    EXPECT_NE(html.find("<th>d</th>"), std::string::npos);
}

TEST(HostileMarkdown, InlinePassesRunSideBySide) {
    EXPECT_EQ(render_markdown("~~gone~~", RawHtml::Omit), "<p><del>gone</del></p>\n");
    EXPECT_TRUE(inline_passes_run_side_by_side());
}

// Half a megabyte of `![[]()` in OCR Markdown, with a small book started
// beside it. Both books are written within bounds far above what linear work takes, the small one
// whatever the large one is doing, and the large one keeps every word.
TEST(HostileMarkdown, ASmallBookBesideAHostileOneIsWrittenAndTheHostileOneKeepsItsWords) {
    const auto& shape = hostile_markdown_shapes().front();
    int words = 0;
    const std::string hostile = "# Hostile\n\n" + hostile_markdown(shape, 480000, words);
    testing::ConversionRun hostile_run(false);
    testing::ConversionRun small_run(false);
    auto large =
        std::async(std::launch::async, [&] { return written_book(hostile, "Hostile", hostile_run); });
    auto small = std::async(std::launch::async, [&] {
        return written_book("# Small\n\nA small book, ~~struck~~ and | a | b |\n", "Small", small_run);
    });
    // Far beyond what linear work takes however busy the machine; that inline passes do not wait
    // for one another is InlinePassesRunSideBySide's to show.
    constexpr std::chrono::minutes generous_bound{10};
    ASSERT_EQ(small.wait_for(generous_bound), std::future_status::ready)
        << "the small book waited for the hostile one";
    ASSERT_EQ(large.wait_for(generous_bound), std::future_status::ready)
        << "the hostile book took time beyond linear";
    const std::string small_book = small.get();
    const std::string large_book = large.get();
    ASSERT_FALSE(small_book.empty());
    ASSERT_FALSE(large_book.empty());
    EXPECT_NE(testing::checked_book_text(small_book).shown.find("struck"), std::string::npos);
    EXPECT_EQ(numbered_words(testing::checked_book_text(large_book).shown), one_to(words));
}

}  // namespace
}  // namespace converter_core
