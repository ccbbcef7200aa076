// Ordinary page text full of the characters Markdown reads as markup ("<?", "<!", "![", "[", "]",
// "|", "*", "_", "`", "\", "~", "#", ">", "&", entities), in paragraphs, lists, tables, quotes and
// headings, reaches the book on both web roads as Chromium shows it on the page: the text of each
// block in the book equals the block's innerText in headless Chromium, white space aside.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "checked_book_text.hpp"
#include "child_process.hpp"
#include "conversion_run.hpp"
#include "engine/html/html_entities.hpp"
#include "web_roads.hpp"

namespace converter_core {
namespace {

namespace fs = std::filesystem;

// Pieces of page source (HTML, entities written as a page writes them) that ordinary texts about
// code, markup and prices hold, each one a word of the text.
const std::vector<std::string> special_pieces = {"&lt;?php",
                                                 "&lt;?xml version=\"1.0\"?&gt;",
                                                 "&#x3C;?php",
                                                 "?&gt;",
                                                 "&lt;!DOCTYPE html&gt;",
                                                 "&lt;!doctype",
                                                 "&lt;!--",
                                                 "--&gt;",
                                                 "&lt;![CDATA[",
                                                 "]]&gt;",
                                                 "&lt;b&gt;bold&lt;/b&gt;",
                                                 "&lt;br&gt;",
                                                 "&lt;http://x.test/&gt;",
                                                 "&lt;",
                                                 "&gt;",
                                                 "&gt;&gt;",
                                                 "![",
                                                 "![alt](x.png)",
                                                 "[",
                                                 "]",
                                                 "[link](https://x.test/)",
                                                 "[ref]",
                                                 "[^1]",
                                                 "|",
                                                 "||",
                                                 "a|b",
                                                 "*",
                                                 "**",
                                                 "*starred*",
                                                 "_",
                                                 "__",
                                                 "_under_",
                                                 "`",
                                                 "``",
                                                 "`code`",
                                                 "\\",
                                                 "\\\\",
                                                 "\\*",
                                                 "\\&lt;",
                                                 "\\[",
                                                 "~",
                                                 "~~",
                                                 "~~struck~~",
                                                 "#",
                                                 "##",
                                                 "#1",
                                                 "&amp;",
                                                 "&amp;amp;",
                                                 "&amp;copy;",
                                                 "&copy;",
                                                 "&eacute;",
                                                 "&#8212;",
                                                 "&quot;",
                                                 "'",
                                                 "1.",
                                                 "2)",
                                                 "-",
                                                 "+",
                                                 "=",
                                                 "===",
                                                 "---",
                                                 "{#id}",
                                                 "{.class}",
                                                 "$5",
                                                 "50%",
                                                 "a@b.test",
                                                 "C:\\path\\",
                                                 "x^2",
                                                 "(",
                                                 ")",
                                                 "]("};

// About six pieces in ten come from here, so the special characters stand among ordinary words.
// The accented words add characters of more than one byte.
const std::vector<std::string> plain_words = {"open",  "the",    "file",    "and",  "type", "at",
                                              "top",   "begins", "version", "step", "row",  "value",
                                              "price", "café",   "naïve",   "then", "save", "it"};

// The text of "<?" steps a list or table repeats, as a manual writes them.
const std::vector<std::string> step_pieces = {
    "&lt;?php", "&lt;?xml version=\"1.0\"?&gt;", "&lt;?", "&lt;!DOCTYPE", "![", "[", "|"};

// Makes blocks of page HTML from a seeded generator. The seed is the only input, so a failing case
// can be made again from the seed in its message. Each draw moves the generator on, and therefore
// a change in the number or order of draws changes all later blocks.
class PageText {
public:
    explicit PageText(unsigned seed) : random_(seed) {}

    // One block of the page with the given id.
    std::string block(const std::string& id) {
        // Of six equally likely draws, two give a list and one each a paragraph, a table, a quote
        // and a heading.
        switch (below(6)) {
            case 0:
                return "<p id=\"" + id + "\">" + inline_text(3, 30) + "</p>";
            case 1:
            case 2:
                return list(id);
            case 3:
                return table(id);
            case 4: {
                std::string quote = "<blockquote id=\"" + id + "\">";
                // The number of paragraphs is drawn once, in the loop's first part. Drawing it in
                // the condition would give a new limit on each turn.
                for (std::size_t i = 0, n = 1 + below(3); i < n; ++i)
                    quote += "<p>" + inline_text(2, 15) + "</p>";
                return quote + "</blockquote>";
            }
            default: {
                const std::string tag = below(2) == 0 ? "h3" : "h4";
                return "<" + tag + " id=\"" + id + "\">" + inline_text(1, 8) + "</" + tag + ">";
            }
        }
    }

private:
    // Gives a number from 0 to bound - 1. The bound must be at least 1, because 0 - 1 wraps to the
    // largest value of the unsigned type.
    std::size_t below(std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
    }

    std::string piece() {
        const std::size_t kind = below(10);
        if (kind < 4) return special_pieces[below(special_pieces.size())];
        return plain_words[below(plain_words.size())];
    }

    // Between `least` and `most` pieces, mostly a space apart, now and then in an inline element.
    std::string inline_text(std::size_t least, std::size_t most, bool step = false) {
        std::string text;
        // Both ends are included: for 3 and 30 the draw is 0 to 27, and the count runs from 3 to
        // 30.
        const std::size_t count = least + below(most - least + 1);
        // Without a step the position is set to the count itself, which the loop index never
        // reaches.
        const std::size_t step_at = step ? below(count) : count;
        for (std::size_t i = 0; i < count; ++i) {
            // One gap in six has no space, so that pieces touch and may form markup together, as
            // "[" and "](" do.
            if (i > 0) text += below(6) == 0 ? "" : " ";
            std::string word = i == step_at ? step_pieces[below(step_pieces.size())] : piece();
            // About one piece in twelve is wrapped in an inline element, which puts special
            // characters right beside the marks that the converter writes for emphasis or code.
            if (below(12) == 0) {
                static const std::vector<std::string> elements = {"em", "strong", "code", "s", "b"};
                const std::string& element = elements[below(elements.size())];
                word = "<" + element + ">" + word + "</" + element + ">";
            }
            text += word;
        }
        return text;
    }

    // Often longer than sixteen items, each with a step that names markup.
    std::string list(const std::string& id) {
        const std::string tag = below(2) == 0 ? "ul" : "ol";
        const bool steps = below(3) != 0;
        // Half of the lists have 17 to 30 items and the others 1 to 8, so both sides of sixteen
        // are covered.
        const std::size_t items = below(2) == 0 ? 17 + below(14) : 1 + below(8);
        std::string list = "<" + tag + " id=\"" + id + "\">";
        for (std::size_t i = 0; i < items; ++i) list += "<li>" + inline_text(2, 10, steps) + "</li>";
        return list + "</" + tag + ">";
    }

    std::string table(const std::string& id) {
        const bool steps = below(3) != 0;
        // Half of the tables have 17 to 25 rows and the others 1 to 6.
        const std::size_t rows = below(2) == 0 ? 17 + below(9) : 1 + below(6);
        const std::size_t columns = 1 + below(4);
        std::string table = "<table id=\"" + id + "\">";
        for (std::size_t row = 0; row < rows; ++row) {
            // Only the first row can become a header row, and it does so half the time. Tables
            // without any header cells are thus covered too.
            const std::string cell = row == 0 && below(2) == 0 ? "th" : "td";
            table += "<tr>";
            // Only the first column is given a step, as in a manual whose rows each begin with the
            // same kind of markup.
            for (std::size_t column = 0; column < columns; ++column)
                table += "<" + cell + ">" + inline_text(1, 6, steps && column == 0) + "</" + cell + ">";
            table += "</tr>";
        }
        return table + "</table>";
    }

    std::mt19937 random_;
};

// A word that marks where case `i` starts, in the page and in the book.
std::string marker(std::size_t i) {
    // The closing "qX" keeps marker 1 from being found inside marker 10: "Xq1qX" is no part of
    // "Xq10qX". The word has no white space and no character that Markdown reads as markup, so it
    // comes through both the conversion and the stripping unchanged.
    return "Xq" + std::to_string(i) + "qX";
}

struct Page {
    std::string piece;               // the cases, each after its marker
    std::vector<std::string> cases;  // each case's HTML, for the report
};

Page random_page(unsigned seed, std::size_t cases) {
    PageText text(seed);
    Page page;
    for (std::size_t i = 0; i < cases; ++i) {
        // The id must be "case" and the index, since the script in the Chromium page looks up the
        // blocks by that name.
        page.cases.push_back(text.block("case" + std::to_string(i)));
        page.piece += "<p>" + marker(i) + "</p>" + page.cases.back();
    }
    // One marker more than there are cases, so that the last case also has an end to be cut at.
    page.piece += "<p>" + marker(cases) + "</p>";
    return page;
}

// Removes white space from both sides of the comparison, because line breaks and indents differ
// between a browser's innerText and the book's text. Words that run together or come apart are not
// noticed as a result.
std::string without_white_space(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') continue;
        // A no-break space takes two bytes in UTF-8. The extra step here and the loop's own step
        // pass over both; dropping only one would leave half a character in the text.
        if (text.substr(at).starts_with("\u00a0")) {  // a no-break space Chromium shows for a space
            ++at;
            continue;
        }
        out += c;
    }
    return out;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The innerText of each case's block as headless Chromium shows the page, read by a script of the
// page from the DOM Chromium dumps.
std::vector<std::string> chromium_texts(const std::string& piece, std::size_t cases, const fs::path& folder) {
    // The page, the dump and the browser profile all lie in the given folder, so runs with
    // different folders do not share state.
    const fs::path page = folder / "page.html";
    const fs::path dom = folder / "dom.html";
    // The stream is a temporary that is destroyed at the end of this statement. That flushes and
    // closes the file before Chromium is started to read it.
    std::ofstream(page, std::ios::binary)
        << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Piece</title></head><body><article>"
        << testing::in_article_paragraphs(piece)
        << "</article><pre id=\"oracle\"></pre><script>const texts = [];for (let i = 0; i < " << cases
        << "; ++i) texts.push(document.getElementById('case' + i).innerText);"
           "document.getElementById('oracle').textContent = JSON.stringify(texts);</script></body></html>";
    const char* path = std::getenv("PATH");
    // The shell only redirects the output into the file named by DOM_FILE. The second "sh" fills
    // $0, so "$@" begins at "chromium", and exec puts the browser in the shell's place. Passing
    // the path through the environment spares it from being quoted inside the script.
    const auto run = quirevane::test_support::run_to_end(
        {"sh", "-c", "exec \"$@\" >\"$DOM_FILE\"", "sh", "chromium", "--headless", "--no-sandbox",
         "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
         "--disable-sync", "--user-data-dir=" + (folder / "profile").string(), "--dump-dom",
         "file://" + page.string()},
        {{"PATH", path ? path : "/usr/bin:/bin"}, {"HOME", folder.string()}, {"DOM_FILE", dom.string()}},
        300);
    // An EXPECT is used because the fatal ASSERT macros return without a value, which does not
    // compile in a function that returns a vector.
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string dumped = file_text(dom);
    const std::string open = "<pre id=\"oracle\">";
    const std::size_t start = dumped.find(open);
    // Text in the dumped page has its "<" written as an entity, so a "</pre>" inside one of the
    // cases cannot end the search early. When the opening tag is missing, start is npos and this
    // search fails as well.
    const std::size_t end = dumped.find("</pre>", start);
    if (start == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << "Chromium gave no texts: " << run.standard_error;
        return {};
    }
    // The dump writes "&", "<" and ">" in the JSON as entities. They have to be turned back before
    // parsing, or the texts would hold the entities instead of the characters.
    const auto texts = nlohmann::json::parse(unescape_html_entities(
        std::string_view(dumped).substr(start + open.size(), end - start - open.size())));
    return texts.get<std::vector<std::string>>();
}

// Each case's text in the book: what stands between its marker and the next one.
std::vector<std::string> book_texts(const std::string& book, std::size_t cases) {
    // White space is taken out of the whole book before the markers are sought, so a marker is
    // found even where it stands directly against the text around it.
    const std::string shown = without_white_space(testing::checked_book_text(book).shown);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < cases; ++i) {
        const std::size_t start = shown.find(marker(i));
        const std::size_t end = shown.find(marker(i + 1));
        // A marker that was lost or moved puts a message in place of the text. The result keeps
        // one entry per case, so the caller's index stays valid and the later cases are still
        // compared.
        if (start == std::string::npos || end == std::string::npos || end < start) {
            texts.push_back("(marker " + std::to_string(i) + " or the next one missing)");
            continue;
        }
        const std::size_t from = start + marker(i).size();
        texts.push_back(shown.substr(from, end - from));
    }
    return texts;
}

TEST(MarkdownSpecialText, EachBlockOfTheBookShowsThePageTextAsChromiumShowsIt) {
    // Eight pages of 40 blocks make 320 cases, and each is compared on two roads.
    constexpr unsigned pages = 8;
    constexpr std::size_t cases_per_page = 40;
    for (unsigned seed = 1; seed <= pages; ++seed) {
        const Page page = random_page(seed, cases_per_page);
        // Each road gets a run of its own, so that the two conversions do not share a scratch
        // folder. Chromium's files go into the folder of the tab run.
        testing::ConversionRun tab_run(false);
        testing::ConversionRun page_run(false);
        const std::vector<std::string> expected =
            chromium_texts(page.piece, cases_per_page, tab_run.scratch.path());
        // An empty answer from Chromium stops the test here, before the loop below would index
        // past the end of the expected texts.
        ASSERT_EQ(expected.size(), cases_per_page);
        const std::vector<std::pair<std::string, std::string>> roads = {
            {"tab", testing::book_of_tab(page.piece, tab_run)},
            {"page", testing::book_of_page(page.piece, page_run)}};
        for (const auto& [road, book] : roads) {
            ASSERT_FALSE(book.empty()) << "seed " << seed << ", " << road;
            const std::vector<std::string> shown = book_texts(book, cases_per_page);
            for (std::size_t i = 0; i < cases_per_page; ++i) {
                // A mismatch does not end the loop, so one run reports every differing case, with
                // the seed, the road and the HTML that produced it.
                EXPECT_EQ(shown[i], without_white_space(expected[i]))
                    << "seed " << seed << ", case " << i << ", " << road << " road:\n"
                    << page.cases[i];
            }
        }
    }
}

}  // namespace
}  // namespace converter_core
