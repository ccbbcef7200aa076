/*
 * Feeds small hand-written pages to preprocess_ocr_pages and compares the markdown that comes
 * back, page by page. Two kinds of clean-up are pinned down: lines repeated at page edges, which
 * can only be judged over several pages, and footnote numbers and definitions, which are judged
 * within one page. The first kind goes through pages_of and texts_of with whole sets of pages; the
 * second passes a single page, too few for repeated lines to be removed. Many cases expect their
 * input back unchanged, so a rule that removes too much fails here just as one that removes too
 * little does.
 */
#include <gtest/gtest.h>

#include "engine/pdf/preprocessor.hpp"
#include "ocr_test_pages.hpp"

namespace converter_core::pdf {
namespace {

struct PagesCase {
    // Printed when the comparison fails, because one loop runs the whole table and the line number
    // alone would not tell the cases apart.
    std::string name;
    // One string per page, in page order; the position matters, since page numbers are checked
    // against it.
    std::vector<std::string> input;
    // Holds one entry for each input page: a page left without text is expected as an empty
    // string, never dropped.
    std::vector<std::string> expected;
};

// Being on more than half of the pages is not enough by itself: two pages of three keep the line,
// three of four lose it. Page numbers differ from page to page, so they are matched by their step:
// 3, 4, 5 on pages 0, 1, 2 are each 3 ahead of the page, while 3, 9, 4 are ahead by 3, 8 and 2 and
// stay.
TEST(PreprocessOcrPages, RemovesRunningHeadersAndFootersRepeatedOnHalfThePages) {
    // The hard cases are lines above a formula, which may be a head or a sentence leading into it.
    // "Head Line" goes as the first text of the page, a page number above it notwithstanding. "We
    // obtain" under "Head" stays, because a formula follows it on every page. "Smith" under
    // "Journal" goes from all six pages, because on three of them plain text follows. A line that
    // stays also shields what is below it: the lone 7 keeps "Head Line" on its page while the
    // other three pages lose theirs.
    const std::vector<PagesCase> cases = {
        {"two pages are never cleaned",
         {"Journal\nBody one", "Journal\nBody two"},
         {"Journal\nBody one", "Journal\nBody two"}},
        {"a line on two pages of three is no running line",
         {"Journal\nBody one", "Journal\nBody two", "Intro\nJournal\nBody three"},
         {"Journal\nBody one", "Journal\nBody two", "Intro\nJournal\nBody three"}},
        {"on three pages of four at the top it goes; below a line of the body it stays",
         {"Journal\nBody one", "Journal\nBody two", "Journal\nBody three", "Intro\nJournal\nBody four"},
         {"Body one", "Body two", "Body three", "Intro\nJournal\nBody four"}},
        {"a line twice on one page counts once for it",
         {"Head\nHead\nA", "B", "C\nD"},
         {"Head\nHead\nA", "B", "C\nD"}},
        {"headings and single characters never count",
         {"# Title\n7\nAlpha", "# Title\n7\nBeta", "# Title\n7\nGamma"},
         {"# Title\n7\nAlpha", "# Title\n7\nBeta", "# Title\n7\nGamma"}},
        {"page numbers that run with the pages go",
         {"Text a\nPage 3", "Text b\nPage 4", "Text c\nPage 5"},
         {"Text a", "Text b", "Text c"}},
        {"page numbers that do not run with the pages stay",
         {"Text a\nPage 3", "Text b\nPage 9", "Text c\nPage 4"},
         {"Text a\nPage 3", "Text b\nPage 9", "Text c\nPage 4"}},
        {"footer lines and trimmed comparison",
         {"one\n  Acme Press  ", "two\nAcme Press", "three\nAcme Press"},
         {"one", "two", "three"}},
        {"formula lines and fragments running on are never running heads",
         {"$$\nx^2\n$$\nWe obtain\n\n$$y$$\nText a", "$$\nx^2\n$$\nWe obtain\n\n$$y$$\nText b",
          "$$\nx^2\n$$\nWe obtain\n\n$$y$$\nText c"},
         {"$$\nx^2\n$$\nWe obtain\n\n$$y$$\nText a", "$$\nx^2\n$$\nWe obtain\n\n$$y$$\nText b",
          "$$\nx^2\n$$\nWe obtain\n\n$$y$$\nText c"}},
        {"lines holding a formula, LaTeX or ending in a colon stay",
         {"Thus:\n$E$ holds\n\\alpha\nA", "Thus:\n$E$ holds\n\\alpha\nB", "Thus:\n$E$ holds\n\\alpha\nC"},
         {"Thus:\n$E$ holds\n\\alpha\nA", "Thus:\n$E$ holds\n\\alpha\nB", "Thus:\n$E$ holds\n\\alpha\nC"}},
        {"a running head before a continued sentence goes",
         {"Journal\ncontinued a", "Journal\ncontinued b", "Journal\ncontinued c"},
         {"continued a", "continued b", "continued c"}},
        {"a running head goes above a body that opens with a formula or a command, a page number with it",
         {"10\nHead Line\n$$x$$\nA", "11\nHead Line\n\\beta = c$ B", "12\nHead Line\n$y$ C"},
         {"$$x$$\nA", "\\beta = c$ B", "$y$ C"}},
        {"below the top edge a line running on into a formula stays",
         {"Head\nWe obtain\n\n$$y$$\nA", "Head\nWe obtain\n\n$$y$$\nB", "Head\nWe obtain\n\n$$y$$\nC"},
         {"We obtain\n\n$$y$$\nA", "We obtain\n\n$$y$$\nB", "We obtain\n\n$$y$$\nC"}},
        {"the second line of a head goes above a formula on most pages, as on the pages it heads text",
         {"1\nJournal\nSmith\n$$x$$", "2\nJournal\nSmith\n$$y$$", "3\nJournal\nSmith\nText c",
          "4\nJournal\nSmith\n$$z$$", "5\nJournal\nSmith\nText e", "6\nJournal\nSmith\nText f"},
         {"$$x$$", "$$y$$", "Text c", "$$z$$", "Text e", "Text f"}},
        {"a repeated line below the first five stays",
         {"x\n1a\n2a\n3a\n4a\nRun\n6a\n7a\n8a\n9a\nya\nz", "Run\nb", "Run\nc", "Run\nd"},
         {"x\n1a\n2a\n3a\n4a\nRun\n6a\n7a\n8a\n9a\nya\nz", "b", "c", "d"}},
        {"the first line under a running head keeps the indentation of a listing's line",
         {"Journal\n    make install\nBody one", "Journal\n\n        melt(glass)\n    heat = 1200",
          "Journal\nBody three"},
         {"    make install\nBody one", "        melt(glass)\n    heat = 1200", "Body three"}},
        {"a page number alone that does not run with the pages stays, and the head below it",
         {"Head Line\nA", "Head Line\nB", "7\nHead Line\nC", "Head Line\nD"},
         {"A", "B", "7\nHead Line\nC", "D"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts_of(preprocess_ocr_pages(pages_of(c.input))), c.expected) << c.name;
}

// A display formula broken across a page break runs on into the next page: the running lines
// printed among its parts go, and formulas that open and close on one page hide their lines.
TEST(PreprocessOcrPages, RunningLinesGoFromAroundADisplayFormulaBrokenAcrossPages) {
    // Whether a line is inside a formula depends on the $$ lines of earlier pages, and a middle
    // page such as "b +" has none of its own. In the last case the second page has three: the
    // first closes the formula carried over, the other two enclose x^2 and y^2. Reading that page
    // as if it began outside a formula would pair them wrongly and put "Foot Line" inside one.
    const std::vector<PagesCase> cases = {
        {"a running foot below the formula's first part",
         {"Text one\n$$\na + b =\nRunningFootLineOfThePress",
          "c + d\n$$\nText two\nRunningFootLineOfThePress", "Text three\nRunningFootLineOfThePress"},
         {"Text one\n$$\na + b =", "c + d\n$$\nText two", "Text three"}},
        {"a running head above the formula's last part",
         {"Text one\n$$\na + b =", "Press Head\nc + d\n$$\nText two", "Press Head\nText three",
          "Press Head\nText four"},
         {"Text one\n$$\na + b =", "c + d\n$$\nText two", "Text three", "Text four"}},
        {"a formula over three pages",
         {"Text one\n$$\na =\nFoot Line", "b +\nFoot Line", "c\n$$\nText three\nFoot Line"},
         {"Text one\n$$\na =", "b +", "c\n$$\nText three"}},
        {"after the broken formula closes, a formula of the page hides its lines",
         {"Text one\n$$\na =\nFoot Line", "b\n$$\nText\n$$\nx^2\ny^2\n$$\nFoot Line",
          "$$\nx^2\ny^2\n$$\nFoot Line"},
         {"Text one\n$$\na =", "b\n$$\nText\n$$\nx^2\ny^2\n$$", "$$\nx^2\ny^2\n$$"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts_of(preprocess_ocr_pages(pages_of(c.input))), c.expected) << c.name;

    // The formula runs on in the order of the page indices, not of the reply.
    auto pages = pages_of({"c + d\n$$\nText two\nRunningFootLineOfThePress",
                           "Text one\n$$\na + b =\nRunningFootLineOfThePress",
                           "Text three\nRunningFootLineOfThePress"});
    // Only the indices change places: the part that closes the formula still stands first in the
    // vector, but now comes second in page order.
    std::swap(pages[0].index, pages[1].index);
    // The result keeps the order of the vector; the indices decide how the formula is read, not
    // where a page is returned.
    EXPECT_EQ(texts_of(preprocess_ocr_pages(pages)),
              (std::vector<std::string>{"c + d\n$$\nText two", "Text one\n$$\na + b =", "Text three"}));
}

// A blank verso or an empty end page is still a page: it neither breaks the passes nor keeps the
// running lines of the others.
TEST(PreprocessOcrPages, PagesWithNoTextStayPagesWhereverTheyStand) {
    // A blank page keeps its place in the count. With feet 3, 4, blank, 6, the numbers on pages 0,
    // 1 and 3 are all 3 ahead; were the blank page skipped, 6 would stand on page 2 and be 4
    // ahead. A page of white space comes back as an empty string, and so does one whose only line
    // was a running head.
    const std::vector<PagesCase> cases = {
        {"an empty first page", {"", "Body one", "Body two"}, {"", "Body one", "Body two"}},
        {"a blank middle page", {"Body one", "  \n\n ", "Body two"}, {"Body one", "", "Body two"}},
        {"an empty last page", {"Body one", "Body two", ""}, {"Body one", "Body two", ""}},
        {"only empty pages", {"", "", ""}, {"", "", ""}},
        {"an empty first page among running heads",
         {"", "Journal\nBody one", "Journal\nBody two", "Journal\nBody three"},
         {"", "Body one", "Body two", "Body three"}},
        {"a blank middle page among running feet and page numbers",
         {"Body one\nAcme Press\n3", "Body two\nAcme Press\n4", "\n", "Body four\nAcme Press\n6"},
         {"Body one", "Body two", "", "Body four"}},
        {"an empty last page among running heads",
         {"Journal\nBody one", "Journal\nBody two", "Journal\nBody three", ""},
         {"Body one", "Body two", "Body three", ""}},
        {"pages of one line beside an empty one",
         {"Journal\nBody one", "Journal", "", "Journal\nBody three"},
         {"Body one", "", "", "Body three"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts_of(preprocess_ocr_pages(pages_of(c.input))), c.expected) << c.name;
}

// Counterpart of the case where a line stands twice on one page and nowhere else. Here "Head" is
// on three pages of four and so qualifies, and removal must then go on past the first copy at the
// top of a page.
TEST(PreprocessOcrPages, RepeatedHeaderTwiceAtOnePageTopGoesBothTimes) {
    const auto pages = pages_of({"Head\nHead\nA", "Head\nB", "Head\nC", "D"});
    EXPECT_EQ(texts_of(preprocess_ocr_pages(pages)), (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST(PreprocessOcrPages, KeepsIndexAndImagesOfEveryPage) {
    const auto pages = pages_of({"Journal\nA", "Journal\nB", "Journal\nC"});
    const auto result = preprocess_ocr_pages(pages);
    // An assertion that ends the test, since the loop below would read past the end of a shorter
    // result.
    ASSERT_EQ(result.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        // The input is const and still at hand after the call, so each page is compared with the
        // one it came from.
        EXPECT_EQ(result[i].index, pages[i].index);
        EXPECT_EQ(result[i].images, pages[i].images);
    }
}

// A case for one page; it has no name, so the input itself labels a failure.
struct TextCase {
    std::string input;
    std::string expected;
};

// A number goes only when nothing but an empty group carries it: ${}^{12}$ is a footnote number,
// $x^{2}$ is a power and stays, as does the letter in $^{a}$. Spaces around a removed number are
// left alone inside a line, hence the double spaces in "a  b  c  d", but are trimmed at the end of
// the text.
TEST(PreprocessOcrPages, RemovesSuperscriptFootnoteNumbersBlocksAndMarkers) {
    // A definition needs the colon after its marker, and its block ends at the next blank line, so
    // a page number or running line beyond that survives. Inside the block "[^2] Second" goes even
    // without a colon. The last case shows that digits and spaces are not just the ASCII ones: an
    // Arabic-Indic one counts as a number and a no-break space is trimmed.
    const std::vector<TextCase> cases = {
        {"A claim$^{2}$ stands.", "A claim stands."},
        {"Energy mc$^{2}$ here", "Energy mc here"},
        {"a $ ^ 12 $ b ${}^{12}$ c $\\{\\}^{12}$ d", "a  b  c  d"},
        {"keep $x^{2}$ and $^{a}$", "keep $x^{2}$ and $^{a}$"},
        {"<sup>a</sup> [^word] <sup>3</sup>[^4]", "<sup>a</sup> [^word]"},
        {"Body text.  \n\n---\n[^1]: First note\n[^2]: Second note", "Body text."},
        // Only footnote definitions go: a marker that starts a line leaves its text.
        {"Body\n[^3] said so\nmore\n1. item\nrest", "Body\n said so\nmore\n1. item\nrest"},
        {"[^1]: A definition first\n\nBody text follows.", "Body text follows."},
        {"[^1]: Only a note\nand more", ""},
        // Page numbers and running lines are not the footnotes' to take.
        {"Body.\n\n[^1]: First note\ngoing on\n[^2] Second\n: more\n\n12", "Body.\n\n12"},
        {"Body.\n\n[^1]: Note\n\nPage 7", "Body.\n\nPage 7"},
        {"Body.\n\n[^1]: Note\n\nMore body text.", "Body.\n\nMore body text."},
        {"Body.\n\n[^1]: Note.\n\nJournal of Tests", "Body.\n\nJournal of Tests"},
        {"Body.\n\n[^1]: Note.\n\nJournal of Tests\n\n- 12 -", "Body.\n\nJournal of Tests\n\n- 12 -"},
        {"Body.\n\n[^1]: Note.\n\nJournal of Tests\n\nMore body", "Body.\n\nJournal of Tests\n\nMore body"},
        {"Body.\n\n[^1]: Note.\n\nThe body goes on with nine words in this line",
         "Body.\n\nThe body goes on with nine words in this line"},
        {"Body\n[^x] not a note\nplain\nplain\nplain\nplain\n1 late",
         "Body\n[^x] not a note\nplain\nplain\nplain\nplain\n1 late"},
        {"Body\n***\n\n[^1]: note", "Body"},
        {"Line one\r\nLine two\r\n", "Line one\r\nLine two"},
        {"Two\u00A0$^{\u0661}$", "Two"},
    };
    for (const auto& [input, expected] : cases) {
        // One page with index 0 and no images.
        const auto result = preprocess_ocr_pages({{0, input, {}}});
        // Reading the first element relies on the page being returned even when the footnotes were
        // all its text.
        EXPECT_EQ(result[0].markdown, expected) << input;
    }
}

// A footnote definition goes with the lines below it up to the next blank line, and with the
// blank lines and the rule that set it off above; the text around it stays where it stands.
TEST(PreprocessOcrPages, FootnoteDefinitionsGoWhereverTheyStand) {
    // Taking the blank lines above a definition but not the one below leaves a single gap: "A.",
    // two definitions and "B." become "A.", one blank line, "B.". At the top of a page the gap
    // below goes too, so the text starts with the body. A rule goes only when a definition follows
    // it; between two paragraphs it stays.
    const std::vector<TextCase> cases = {
        {"Body of page zero with a marker[^1].\n\n[^1]: TWO-NOTE-A first note.\n\nBODY-BELOW-NOTES this full "
         "sentence stays.",
         "Body of page zero with a marker.\n\nBODY-BELOW-NOTES this full sentence stays."},
        {"[^6]: A note whose marker stands on the page before.\n\nKEEP-PAGE-SIX text", "KEEP-PAGE-SIX text"},
        {"Above.\n\n[^1]: A note\nthat runs on\nover three lines\n\nBelow.", "Above.\n\nBelow."},
        {"A[^1] and B[^2].\n[^1]: one\n[^2]: two\n\nC.", "A and B.\n\nC."},
        {"A.\n\n[^1]: one\n\n[^2]: two\n\nB.\n\n[^3]: three", "A.\n\nB."},
        {"Body.\n\n---\n\n[^1]: note", "Body."},
        {"Text\n\n   [^12]: an indented note\n\nEnd", "Text\n\nEnd"},
        // No definition: a rule, a note without a number and a marker in the text stay.
        {"A\n\n---\n\nB", "A\n\n---\n\nB"},
        {"[^x]: a named note\n\nB", "[^x]: a named note\n\nB"},
    };
    for (const auto& [input, expected] : cases) {
        const auto result = preprocess_ocr_pages({{0, input, {}}});
        EXPECT_EQ(result[0].markdown, expected) << input;
    }
}

}  // namespace
}  // namespace converter_core::pdf
