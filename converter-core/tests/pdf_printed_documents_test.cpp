// The book of a document printed on pages is the book of the document itself. Random documents
// of one shape each (its blocks, its furniture, how its pages break) are printed on pages and
// read back through the OCR text passes; their chapters must hold the blocks and the words of
// the document's own chapters, the document given as one page through the same passes and the
// same Markdown step. A failing book is shrunk to the fewest blocks that still fail, and its
// seed, its pages and the diff of the blocks are printed.

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "book_blocks.hpp"
#include "checked_pdf_book.hpp"
#include "conversion_run.hpp"
#include "printed_documents.hpp"

namespace converter_core::pdf {
namespace {

struct Shape {
    Content content;
    Furniture furniture;
    Paging paging;
    std::uint32_t seed;
};

constexpr std::size_t books_per_shape = 120;

// Pages enough for furniture to repeat as furniture does.
std::size_t fewest_pages(Furniture furniture) {
    return furniture == Furniture::None ? 2 : 8;
}

Furniture furniture_of(const Shape& shape, std::mt19937& random) {
    if (shape.furniture != Furniture::AnyOfThem) return shape.furniture;
    return static_cast<Furniture>(printing::below(random, static_cast<std::size_t>(Furniture::AnyOfThem)));
}

// The first line of the page's text, or its last, blank lines aside.
std::string edge_line(const std::string& text, bool first) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (text.find_first_not_of(" \t\r", start) < end) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty()) return {};
    return first ? lines.front() : lines.back();
}

// A line that opens, or ends, every page with text reads as a running line whatever the document
// meant by it ("Question" over units of one page each): such a book is not judged.
bool one_line_at_an_edge_of_every_page(const PrintedBook& printed) {
    for (const bool first : {true, false}) {
        std::optional<std::string> line;
        bool every = true;
        for (const auto& page : printed.pages) {
            const std::string edge = edge_line(page.markdown, first);
            if (edge.empty()) continue;
            if (!line) line = edge;
            every = every && edge == *line;
        }
        if (line && every) return true;
    }
    return false;
}

struct Trial {
    std::uint32_t print_seed;
    Furniture furniture;
    Document document;
    PrintedBook printed;
    BookOfPages expected;
    BookOfPages actual;

    bool fails() const { return expected.blocks != actual.blocks; }
    // Pages enough for furniture to repeat as furniture does, and no line a running line reads alike.
    bool judged() const {
        return printed.pages.size() >= fewest_pages(furniture) && !one_line_at_an_edge_of_every_page(printed);
    }
};

Trial tried(const Shape& shape, Document document, Furniture furniture, std::uint32_t print_seed,
            const std::filesystem::path& work) {
    std::mt19937 random(print_seed);
    PrintedBook printed = printed_book(document, furniture, shape.paging, random);
    BookOfPages expected = book_of_pages(unprinted_pages(document), work / "document");
    BookOfPages actual = book_of_pages(printed.pages, work / "printed");
    std::filesystem::remove_all(work);
    return {print_seed,         furniture,           std::move(document),
            std::move(printed), std::move(expected), std::move(actual)};
}

// The blocks from `from` that make one part of the document: a chapter or a unit, up to the next
// block that opens a page.
std::size_t part_end(const Document& document, std::size_t from) {
    std::size_t end = from + 1;
    while (end < document.blocks.size() && !document.blocks[end].opens_page) ++end;
    return end;
}

bool is_body(const Block& block) {
    return block.role != Role::Title && block.role != Role::Chapter && block.role != Role::Label &&
           block.role != Role::Ending;
}

// The document without blocks [from, to), or nothing when that would leave the chapter or the
// unit the blocks stood in with no body block of its own; a whole part goes with its own blocks.
std::optional<Document> without(const Document& document, std::size_t from, std::size_t to, bool whole_part) {
    Document fewer = document;
    fewer.blocks.erase(fewer.blocks.begin() + static_cast<long>(from),
                       fewer.blocks.begin() + static_cast<long>(to));
    if (whole_part || from == 0) return fewer;
    std::size_t start = from - 1;
    while (start > 0 && !fewer.blocks[start].opens_page) --start;
    const std::size_t end = part_end(fewer, start);
    const bool bodied = std::any_of(fewer.blocks.begin() + static_cast<long>(start),
                                    fewer.blocks.begin() + static_cast<long>(end), is_body);
    if (!bodied) return std::nullopt;
    return fewer;
}

// The failing trial with each chapter or unit, then each body block, left out that it still fails
// without, still judged.
Trial shrunk(const Shape& shape, Trial trial, const std::filesystem::path& work) {
    const auto smaller = [&](std::size_t from, std::size_t to) {
        const auto fewer =
            without(trial.document, from, to, to - from > 1 || trial.document.blocks[from].opens_page);
        if (!fewer) return false;
        Trial candidate = tried(shape, *fewer, trial.furniture, trial.print_seed, work);
        if (!candidate.judged() || !candidate.fails()) return false;
        trial = std::move(candidate);
        return true;
    };
    for (bool shrinking = true; shrinking;) {
        shrinking = false;
        for (std::size_t i = 0; i < trial.document.blocks.size();) {
            const std::size_t end = part_end(trial.document, i);
            if (trial.document.blocks[i].opens_page && smaller(i, end))
                shrinking = true;
            else
                i = end;
        }
        for (std::size_t i = 0; i < trial.document.blocks.size();) {
            if (is_body(trial.document.blocks[i]) && smaller(i, i + 1))
                shrinking = true;
            else
                ++i;
        }
    }
    return trial;
}

std::string described(const Trial& trial, std::size_t book, std::uint32_t seed) {
    std::string text = "book " + std::to_string(book) + " (seed " + std::to_string(seed) + ", print seed " +
                       std::to_string(trial.print_seed) + ", furniture " +
                       std::to_string(static_cast<int>(trial.furniture)) + "), shrunk, pages:\n";
    for (const auto& page : trial.printed.pages)
        text += "--- page " + std::to_string(page.index) + " ---\n" + page.markdown + "\n";
    text += "--- the document ---\n" + document_markdown(trial.document) + "\n";
    text += "--- blocks, - the document's, + the printed book's ---\n" +
            shortest_diff(trial.expected.blocks, trial.actual.blocks);
    text += "--- the printed book's Markdown ---\n" + trial.actual.markdown + "\n";
    return text;
}

// The passes' progress lines held back while a test runs thousands of books.
struct QuietLogs {
    spdlog::level::level_enum before = spdlog::get_level();
    QuietLogs() { spdlog::set_level(spdlog::level::err); }
    ~QuietLogs() { spdlog::set_level(before); }
};

// Books of the shape, each a little longer than the one before, from the shape's seed.
void expect_printed_as_document(const Shape& shape) {
    const QuietLogs quiet;
    testing::ScratchFolder scratch("printed-documents");
    std::size_t judged = 0;
    for (std::size_t book = 0; book < books_per_shape; ++book) {
        const std::uint32_t seed = shape.seed + static_cast<std::uint32_t>(book);
        std::mt19937 random(seed);
        const Furniture furniture = furniture_of(shape, random);
        const std::size_t size = 16 + book / 3;
        Document document = random_document(shape.content, size, shape.paging.title_page, random);
        const auto print_seed = static_cast<std::uint32_t>(random());
        Trial trial = tried(shape, std::move(document), furniture, print_seed, scratch.path());
        if (!trial.judged()) continue;
        ++judged;
        if (!trial.fails()) continue;
        FAIL() << described(shrunk(shape, std::move(trial), scratch.path()), book, seed);
    }
    EXPECT_GT(judged, books_per_shape * 3 / 4);
}

// Pages broken between blocks and inside them, never right after a heading (a shape of its own).
const Paging run_on = {.inside_blocks = true, .after_headings = false};
const Paging at_block_ends = {.inside_blocks = false, .after_headings = false};
const Paging every_way = {.inside_blocks = true,
                          .after_headings = true,
                          .hyphens = true,
                          .blank_pages = true,
                          .missing_pages = true,
                          .title_page = true};

// The blocks: each kind among paragraphs, its pages broken at its ends and inside it, under a book
// head and page numbers.

TEST(PdfPrintedDocuments, ParagraphsRunOnOverPageBreaks) {
    expect_printed_as_document({Content::Prose, Furniture::BookHead, run_on, 1000});
}

TEST(PdfPrintedDocuments, CompoundWordsBrokenAtTheirHyphen) {
    expect_printed_as_document({Content::Prose,
                                Furniture::BookHead,
                                {.inside_blocks = true, .after_headings = false, .hyphens = true},
                                2000});
}

TEST(PdfPrintedDocuments, HeadingsAtPageFeet) {
    expect_printed_as_document(
        {Content::Headings, Furniture::BookHead, {.inside_blocks = false, .after_headings = true}, 3000});
}

TEST(PdfPrintedDocuments, InlineFormulasAtPageEnds) {
    expect_printed_as_document({Content::InlineFormulas, Furniture::BookHead, run_on, 28000});
}

TEST(PdfPrintedDocuments, ListsWithStops) {
    expect_printed_as_document({Content::ListsWithStops, Furniture::BookHead, run_on, 4000});
}

TEST(PdfPrintedDocuments, ListsOfWordsWithoutStops) {
    expect_printed_as_document({Content::ListsOfWords, Furniture::BookHead, at_block_ends, 5000});
}

TEST(PdfPrintedDocuments, Quotes) {
    expect_printed_as_document({Content::Quotes, Furniture::BookHead, run_on, 6000});
}

TEST(PdfPrintedDocuments, FencedCodeAtPageEnds) {
    expect_printed_as_document({Content::FencedCode, Furniture::BookHead, at_block_ends, 7000});
}

TEST(PdfPrintedDocuments, FencedCodeOpenOverPageBreaks) {
    expect_printed_as_document({Content::FencedCode, Furniture::BookHead, run_on, 29000});
}

TEST(PdfPrintedDocuments, IndentedCode) {
    expect_printed_as_document({Content::IndentedCode, Furniture::BookHead, run_on, 8000});
}

TEST(PdfPrintedDocuments, TablesContinuedWithTheirHeader) {
    expect_printed_as_document({Content::Tables, Furniture::BookHead, run_on, 9000});
}

TEST(PdfPrintedDocuments, DisplayFormulasWholeAndSplit) {
    expect_printed_as_document({Content::DisplayFormulas, Furniture::BookHead, run_on, 10000});
}

TEST(PdfPrintedDocuments, DisplayFormulasSplitUnderANumberedHeadOfTwoLines) {
    expect_printed_as_document({Content::DisplayFormulas, Furniture::NumberOverTwoLines, run_on, 31000});
}

TEST(PdfPrintedDocuments, Pictures) {
    expect_printed_as_document({Content::Pictures, Furniture::BookHead, run_on, 11000});
}

// Units that open a page and end one: the last line of a unit ends only the pages where a unit ends.

TEST(PdfPrintedDocuments, LettersSignedWithNames) {
    expect_printed_as_document({Content::Letters, Furniture::NumberAtFoot, run_on, 12000});
}

TEST(PdfPrintedDocuments, LettersSignedWithInitials) {
    expect_printed_as_document({Content::LettersSignedWithInitials, Furniture::NumberAtFoot, run_on, 30000});
}

TEST(PdfPrintedDocuments, QuestionLabelsOverPageNumbers) {
    expect_printed_as_document({Content::Questions, Furniture::NumberAtFoot, run_on, 13000});
}

TEST(PdfPrintedDocuments, RomanPartsOverArabicPageNumbers) {
    expect_printed_as_document({Content::RomanParts, Furniture::NumberAtFoot, run_on, 14000});
}

// The furniture: each form over paragraphs and sections that run on over the pages.

TEST(PdfPrintedDocuments, NoFurniture) {
    expect_printed_as_document({Content::Prose, Furniture::None, run_on, 15000});
}

TEST(PdfPrintedDocuments, ChapterHeadsOverSections) {
    expect_printed_as_document({Content::Prose, Furniture::ChapterHead, run_on, 16000});
}

TEST(PdfPrintedDocuments, SectionHeadsOverChapterPageNumbers) {
    expect_printed_as_document({Content::Prose, Furniture::SectionHead, run_on, 17000});
}

TEST(PdfPrintedDocuments, PageNumbersAtTheHead) {
    expect_printed_as_document({Content::Prose, Furniture::NumberAtHead, run_on, 18000});
}

TEST(PdfPrintedDocuments, PageNumbersAtTheFoot) {
    expect_printed_as_document({Content::Prose, Furniture::NumberAtFoot, run_on, 19000});
}

TEST(PdfPrintedDocuments, TheSamePageNumberAtBothEdges) {
    expect_printed_as_document({Content::Prose, Furniture::NumberAtBoth, run_on, 20000});
}

TEST(PdfPrintedDocuments, FilingStamps) {
    expect_printed_as_document({Content::Prose, Furniture::FilingStamp, run_on, 21000});
}

TEST(PdfPrintedDocuments, HeadsByParity) {
    expect_printed_as_document({Content::Prose, Furniture::ParityHeads, run_on, 22000});
}

TEST(PdfPrintedDocuments, HeadsByParityAcrossMissingPages) {
    expect_printed_as_document({Content::Prose,
                                Furniture::ParityHeads,
                                {.inside_blocks = true, .after_headings = false, .missing_pages = true},
                                23000});
}

TEST(PdfPrintedDocuments, BlankPages) {
    expect_printed_as_document({Content::Prose,
                                Furniture::BookHead,
                                {.inside_blocks = true, .after_headings = false, .blank_pages = true},
                                24000});
}

TEST(PdfPrintedDocuments, ATitlePageUnderTheBookHead) {
    expect_printed_as_document({Content::Prose,
                                Furniture::BookHead,
                                {.inside_blocks = true, .after_headings = false, .title_page = true},
                                25000});
}

// Every block, every form of furniture, blank and missing pages and a title page at once.
// Disabled: a section's title at the head of the two pages that can carry it stays where most pages
// stand in chapters without sections and carry no such head.
TEST(PdfPrintedDocuments, DISABLED_EverythingAtOnce) {
    expect_printed_as_document({Content::Everything, Furniture::AnyOfThem, every_way, 26000});
}

// The book of a printed document of every block and page shape at once passes epubcheck.
TEST(PdfPrintedDocuments, TheBookOfAPrintedDocumentPassesEpubcheck) {
    std::mt19937 random(27000);
    const Document document = random_document(Content::Everything, 60, true, random);
    const PrintedBook printed = printed_book(document, Furniture::ParityHeads, every_way, random);
    testing::ConversionRun run(false);
    const auto work = run.scratch.path() / "work";
    const auto passed = run_pdf_text_passes(printed.pages, work, {});
    ASSERT_TRUE(passed.has_value());
    const std::string markdown = restore_unresolved_formulas(passed->markdown, passed->formulas).markdown;
    const auto checked = testing::checked_pdf_book(work, markdown, "A History of Glass", run.config);
    EXPECT_TRUE(checked.has_value()) << checked.error();
}

}  // namespace
}  // namespace converter_core::pdf
