// Pages join as the document's blocks: the HTML the Markdown reader makes of the joined pages is the
// HTML it makes of the document before it was printed onto them, for each kind of block at a
// page's foot against each kind at the next page's top, and for random documents broken over
// random pages with pages without text among them.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "book_of_bodies.hpp"
#include "engine/markdown/markdown_renderer.hpp"
#include "engine/pdf/page_join.hpp"
#include "ocr_test_pages.hpp"

namespace converter_core::pdf {
namespace {

// The HTML with every run of white space as one space: a line break inside a paragraph and the
// space the join puts in its place read the same.
std::string html_of(const std::string& markdown) {
    const std::string html = render_markdown(markdown, RawHtml::Omit);
    std::string spaced;
    for (const char c : html) {
        const bool space = c == ' ' || c == '\n' || c == '\t';
        if (space && (spaced.empty() || spaced.back() == ' ')) continue;
        spaced += space ? ' ' : c;
    }
    return spaced;
}

std::string joined_html(const std::vector<std::string>& pages) {
    return html_of(join_page_texts(pages_of(pages)));
}

// The fault each row shows: the block at the page's foot takes the next page's text into its own
// role, or leaves what should go on in it.
TEST(PageEndBlocks, TheBlockAtAPagesFootTakesOnlyWhatItsReaderTakes) {
    struct Case {
        std::vector<std::string> pages;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"```\nmelt(glass)\n```", "Body one tells."}, "```\nmelt(glass)\n```\n\nBody one tells."},
        {{"~~~ python\nx = 1\n~~~", "Body", "```\ny\n```", "Next"},
         "~~~ python\nx = 1\n~~~\n\nBody\n\n```\ny\n```\n\nNext"},
        {{"```\nfor glass in furnace:", "    melt(glass)\n# not a heading\n```"},
         "```\nfor glass in furnace:\n    melt(glass)\n# not a heading\n```"},
        {{"~~~\n```", "still code\n~~~"}, "~~~\n```\nstill code\n~~~"},
        {{"## Methods of the furnace", "Body one tells the reader"},
         "## Methods of the furnace\n\nBody one tells the reader"},
        {{"Methods\n=======", "Body"}, "Methods\n=======\n\nBody"},
        {{"* * *", "Body"}, "* * *\n\nBody"},
        {{"- sand.\n- glass.", "Body"}, "- sand.\n- glass.\n\nBody"},
        {{"- sand\n- glass and the", "ash."}, "- sand\n- glass and the ash."},
        {{"1. sand.", "2. glass."}, "1. sand.\n2. glass."},
        {{"> The kiln was cold.", "Body"}, "> The kiln was cold.\n\nBody"},
        {{"> The kiln was", "cold."}, "> The kiln was cold."},
        {{"> The kiln.", "> The ash."}, "> The kiln.\n> The ash."},
        {{"> The well-", "> known kiln."}, "> The well-known kiln."},
        {{"> The kiln-", "> Ash."}, "> The kiln-\n> Ash."},
        {{"    make install", "Body"}, "    make install\n\nBody"},
        {{"    make install", "    make test"}, "    make install\n    make test"},
        {{"The furnace blew all night.", "    make install"},
         "The furnace blew all night.\n\n    make install"},
        {{"The furnace of the", "    make install"}, "The furnace of the\n\n    make install"},
        {{"> The kiln was", "    make install"}, "> The kiln was\n\n    make install"},
        {{"$$x = 1$$", "Body"}, "$$x = 1$$\nBody"},
        {{"$$\\sum_{i} x_i =", "\\int_0^1 f$$"}, "$$\\sum_{i} x_i = \\int_0^1 f$$"},
        {{"The furnace of the", "", " \n \n", "glass."}, "The furnace of the glass."},
        {{"```\ncode", "", "more\n```"}, "```\ncode\nmore\n```"},
        {{"## Head", "\n\n", "Body"}, "## Head\n\nBody"},
        // A letter's closing at a page's foot and its signature alone at the next page's top.
        {{"It was cold.\n\nWith love,", "Ann"}, "It was cold.\n\nWith love,\n\nAnn"},
        {{"Yours ever,", "J. S.\n\nDear Sir,"}, "Yours ever,\n\nJ. S.\n\nDear Sir,"},
        {{"Yours ever,", "Ben Hale\n\n31"}, "Yours ever,\n\nBen Hale\n\n31"},
        {{"In the spring,", "Anna left."}, "In the spring, Anna left."},
        {{"It was, as they said,", "Ann."}, "It was, as they said, Ann."},
        {{"The furnace, the kiln,", "Ann and Ben"}, "The furnace, the kiln, Ann and Ben"},
        {{"With love,", "Ann and the children went home."}, "With love, Ann and the children went home."},
    };
    for (const auto& c : cases) EXPECT_EQ(join_page_texts(pages_of(c.pages)), c.expected) << c.expected;
}

enum class Kind {
    Paragraph,
    Heading,
    Setext,
    Bullets,
    Numbers,
    Quote,
    Fenced,
    Indented,
    Table,
    Formula,
    Rule
};

// One block of each kind, as a page's foot or the next page's top holds it.
const std::vector<std::pair<Kind, std::string>> sample_blocks = {
    {Kind::Paragraph, "The furnace blew all night."},
    {Kind::Heading, "## Methods of the furnace"},
    {Kind::Setext, "Methods\n======="},
    {Kind::Bullets, "- sand.\n- glass."},
    {Kind::Numbers, "1. sand.\n2. glass."},
    {Kind::Quote, "> The kiln was cold."},
    {Kind::Fenced, "```\nfor glass in furnace:\n    melt(glass)\n```"},
    {Kind::Indented, "    make install"},
    {Kind::Table, "| a | b |\n|---|---|\n| 1 | 2 |"},
    {Kind::Formula, "$$x = 1$$"},
    {Kind::Rule, "* * *"},
};

// Whether a page break between the two blocks can be told from the pages: a paragraph (a display
// formula is one) ending in its sentence goes on in the next page's text unless that page opens
// with a block or an indented listing; two lists, quotes, tables or listings in a row read as one.
bool break_is_seen(Kind before, Kind after) {
    const bool opens_block = after == Kind::Heading || after == Kind::Bullets || after == Kind::Numbers ||
                             after == Kind::Quote || after == Kind::Fenced || after == Kind::Indented ||
                             after == Kind::Table || after == Kind::Rule;
    if (before == Kind::Paragraph || before == Kind::Formula) return opens_block;
    const bool lists = (before == Kind::Bullets || before == Kind::Numbers) &&
                       (after == Kind::Bullets || after == Kind::Numbers);
    return !lists &&
           !(before == after && (before == Kind::Quote || before == Kind::Table || before == Kind::Indented));
}

TEST(PageEndBlocks, EachBlockAtAPagesFootAgainstEachAtTheNextPagesTop) {
    for (const auto& [end_kind, end] : sample_blocks) {
        for (const auto& [start_kind, start] : sample_blocks) {
            if (!break_is_seen(end_kind, start_kind)) continue;
            const std::string whole = html_of(end + "\n\n" + start);
            EXPECT_EQ(joined_html({end, start}), whole) << end << "\n~~ page ~~\n" << start;
            EXPECT_EQ(joined_html({end, "", "  \n\n", start}), whole) << end << "\n~~ blank ~~\n" << start;
        }
    }
}

// Through every pass to the book: the pages make the book of the document they print.
TEST(PageEndBlocks, ThePagesOfADocumentMakeItsBook) {
    const std::vector<std::string> pages = {
        "The glass book opens here.\n\n```\nfor glass in furnace:\n    melt(glass)\n```",
        "Body one tells the reader of the furnace.\n\n## Methods of the furnace",
        "The methods are old and the sand is fine.\n\n- sand.\n- glass.",
        "",
        "After the list the text goes on.\n\n> The kiln was cold.",
        "After the quote the text goes on.\n\n    make install",
        "After the listing the text goes on.\n\n```\nfor ash in kiln:",
        "    sweep(ash)\n```\n\nThe end of the book.",
    };
    std::string document;
    for (std::size_t i = 0; i + 1 < pages.size(); ++i)
        if (!pages[i].empty()) document += pages[i] + "\n\n";
    document.pop_back();
    document += pages.back();
    expect_book_of_bodies(pages, {document}, "Blocks at the page foot");
}

// A random document of blocks, each line with whether a page may break after it.
struct Document {
    std::vector<std::string> lines;  // blank lines between the blocks
    std::vector<bool> break_after;
};

class DocumentMaker {
public:
    explicit DocumentMaker(unsigned seed) : random_(seed) {}

    Document make() {
        Document document;
        Kind before = Kind::Rule;
        for (int count = number(3, 12); count > 0; --count) {
            Kind kind = static_cast<Kind>(number(0, 10));
            while (kind == before && kind != Kind::Paragraph && kind != Kind::Heading)
                kind = static_cast<Kind>(number(0, 10));
            // After a list, another list or an indented line goes on in its last item.
            const bool after_list = before == Kind::Bullets || before == Kind::Numbers;
            if (after_list && (kind == Kind::Bullets || kind == Kind::Numbers || kind == Kind::Indented))
                kind = Kind::Paragraph;
            if (!document.lines.empty()) {
                document.break_after.back() = break_is_seen(before, kind);
                document.lines.emplace_back();
                document.break_after.push_back(false);
            }
            add_block(kind, document);
            before = kind;
        }
        return document;
    }

    // The document printed on pages broken at random allowed lines, with pages without text
    // before, between and after them.
    std::vector<std::string> pages(const Document& document) {
        std::vector<std::string> pages;
        std::string page;
        const auto maybe_blank = [&] {
            if (number(0, 5) == 0) pages.push_back(number(0, 1) == 0 ? "" : " \n\n  ");
        };
        maybe_blank();
        for (std::size_t i = 0; i < document.lines.size(); ++i) {
            page += document.lines[i] + "\n";
            if (document.break_after[i] && number(0, 2) == 0) {
                pages.push_back(page);
                page.clear();
                maybe_blank();
            }
        }
        pages.push_back(page);
        maybe_blank();
        return pages;
    }

private:
    int number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::string words(int low, int high) {
        static const std::vector<std::string> vocabulary = {
            "sand", "glass", "furnace", "blew", "the", "a", "of", "and", "into", "cold", "kiln", "ash"};
        std::string text = "It";
        for (int i = number(low, high); i > 0; --i)
            text += " " + vocabulary[static_cast<std::size_t>(number(0, 11))];
        return text;
    }

    // Words that end in a sentence, a comma or a word running on.
    std::string line_of_text() {
        const int end = number(0, 2);
        return words(1, 6) + (end == 0 ? "." : end == 1 ? "," : "");
    }

    static bool runs_on(const std::string& line) { return !line.ends_with('.'); }

    void add(Document& document, std::string line, bool break_after) {
        document.lines.push_back(std::move(line));
        document.break_after.push_back(break_after);
    }

    void add_block(Kind kind, Document& document) {
        static const std::vector<std::string> code_lines = {
            "x = 1", "# not a heading", "- not an item", "| not | a row |", "    deeper", "> not a quote",
            "$$"};
        switch (kind) {
            case Kind::Paragraph:
                for (int i = number(1, 4); i > 1; --i) add(document, line_of_text(), true);
                add(document, words(1, 6) + ".", true);
                return;
            case Kind::Heading:
                add(document, "## " + words(1, 4), true);
                return;
            case Kind::Setext:
                add(document, words(1, 4), false);
                add(document, "=====", true);
                return;
            case Kind::Bullets:
            case Kind::Numbers:
                for (int item = 1, items = number(1, 4); item <= items; ++item) {
                    const std::string marker = kind == Kind::Bullets ? "- " : std::to_string(item) + ". ";
                    std::string line =
                        marker + (item == items && number(0, 1) == 0 ? words(1, 6) + "." : line_of_text());
                    if (number(0, 2) == 0 || (item == items && runs_on(line))) {
                        add(document, line, runs_on(line));
                        line = "   " + words(1, 5) + ".";
                    }
                    add(document, line, true);
                }
                return;
            case Kind::Quote:
                for (int i = number(1, 3); i > 1; --i) {
                    const std::string line = line_of_text();
                    // A quoted line, or one the quote takes lazily where the line before runs on.
                    add(document, "> " + line, true);
                    if (runs_on(line) && number(0, 1) == 0) add(document, words(1, 4) + ",", true);
                }
                add(document, "> " + words(1, 6) + ".", true);
                return;
            case Kind::Fenced: {
                const bool tildes = number(0, 1) == 0;
                add(document, tildes ? "~~~" : (number(0, 1) == 0 ? "```" : "``` python"), true);
                for (int i = number(1, 4); i > 0; --i)
                    add(document, code_lines[static_cast<std::size_t>(number(0, 6))], true);
                if (tildes && number(0, 1) == 0) add(document, "```", true);
                add(document, tildes ? "~~~" : "```", true);
                return;
            }
            case Kind::Indented:
                for (int i = number(1, 3); i > 0; --i)
                    add(document, "    " + code_lines[static_cast<std::size_t>(number(0, 6))], true);
                return;
            case Kind::Table:
                add(document, "| sand | glass |", false);
                add(document, "|---|---|", false);
                for (int i = number(1, 3); i > 0; --i)
                    add(document, "| " + words(0, 2) + " | " + words(0, 2) + " |", true);
                return;
            case Kind::Formula:
                if (number(0, 1) == 0) {
                    add(document, "$$x_1 + y = 2$$", true);
                } else {
                    add(document, "$$", true);
                    add(document, "\\sum_{i} x_i =", true);
                    add(document, "\\int_0^1 f", true);
                    add(document, "$$", true);
                }
                return;
            case Kind::Rule:
                add(document, "* * *", true);
                return;
        }
    }

    std::mt19937 random_;
};

TEST(PageEndBlocks, ARandomDocumentPrintedOnPagesReadsAsTheDocument) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        DocumentMaker maker(seed);
        const Document document = maker.make();
        std::string whole;
        for (const auto& line : document.lines) whole += line + "\n";
        const std::vector<std::string> pages = maker.pages(document);
        std::string printed;
        for (const auto& page : pages) printed += page + "~~ page ~~\n";
        ASSERT_EQ(joined_html(pages), html_of(whole)) << "seed " << seed << "\n" << printed;
    }
}

}  // namespace
}  // namespace converter_core::pdf
