/*
 * Checks how the recognised texts of a PDF's pages become one Markdown text, and how the pictures
 * that come with them are stored on disk. The joining tests turn lists of strings into numbered
 * pages, pass them to join_page_texts and compare whole strings, so a single changed space or line
 * break fails. The predicates that tell block starts and CJK characters are tested on their own.
 * The picture tests call save_ocr_images on a scratch folder and compare the returned map from
 * picture ids to references with the files found there.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "common/base64.hpp"
#include "engine/pdf/ocr_images.hpp"
#include "engine/pdf/page_join.hpp"
#include "test_files.hpp"

namespace converter_core::pdf {
namespace {

// The position in the list becomes the page index and the picture list stays empty, so the join
// sees the pages in the order written.
std::vector<OcrPageInput> pages_of(const std::vector<std::string>& texts) {
    std::vector<OcrPageInput> pages;
    for (std::size_t i = 0; i < texts.size(); ++i)
        pages.push_back({static_cast<std::uint32_t>(i), texts[i], {}});
    return pages;
}

struct JoinCase {
    std::vector<std::string> pages;
    std::string expected;
};

TEST(JoinPageTexts, ChoosesTheSeparatorFromBothSidesOfTheBoundary) {
    // A space joins running text, nothing is added after a hyphen or a CJK character, one line
    // break follows a finished sentence or a display formula, and a blank line goes before a
    // heading, list, table or code fence. "1) item" counts as text, so it gets a space. Blank
    // pages drop out: "First", whitespace and "second" give "First second".
    const std::vector<JoinCase> cases = {
        {{"The results are", "shown below."}, "The results are shown below."},
        {{"The end.", "Next chapter"}, "The end.\nNext chapter"},
        {{"He said \"stop.\"", "Then"}, "He said \"stop.\"\nThen"},
        {{"infor-", "mation"}, "infor-mation"},
        {{"中文文本", "继续"}, "中文文本继续"},
        {{"中文文本", "Latin"}, "中文文本Latin"},
        {{"text", "## Results"}, "text\n\n## Results"},
        {{"text", "- item"}, "text\n\n- item"},
        {{"text", "1. item"}, "text\n\n1. item"},
        {{"text", "| a |"}, "text\n\n| a |"},
        {{"text", "```\ncode\n```"}, "text\n\n```\ncode\n```"},
        {{"text", "1) item"}, "text 1) item"},
        {{"$$x$$", "Next"}, "$$x$$\nNext"},
        {{"a,", "and"}, "a, and"},
        {{"word", ", and"}, "word, and"},
        {{"First", "  \n \n", "second"}, "First second"},
        {{"\n\n  Lead  \n\n\nBody  \n\n", "tail"}, "  Lead\n\n\nBody tail"},
        {{"Line\r\nnext\r\n", "more"}, "Line\nnext more"},
        {{"", "Only"}, "Only"},
        {{"。", "次"}, "。\n次"},
    };
    for (const auto& c : cases) EXPECT_EQ(join_page_texts(pages_of(c.pages)), c.expected) << c.pages[0];
}

// A table the page ends in goes on in the next line when the next page opens with its rows, its
// header row and rule printed again or not; any other page starts a block of its own.
TEST(JoinPageTexts, ATableContinuedOnTheNextPageIsOneTable) {
    const std::string table = "| a | b |\n|---|---|\n| 1 | 2 |";
    // Rows go on only where the first page ends in a table with a rule line and the column counts
    // agree. A repeated header is dropped when its cells match apart from spacing, as "|a|  b |"
    // matches "| a | b |", even if its rule is written differently. Three columns after two, other
    // header names, or a header with no rows under it start a new block after a blank line.
    const std::vector<JoinCase> cases = {
        {{table, "| a | b |\n|---|---|\n| 3 | 4 |"}, table + "\n| 3 | 4 |"},
        {{"| a | b |\n|:--|--:|\n| 1 | 2 |", "|a|  b |\n| --- | --- |\n| 3 | 4 |\n\nText."},
         "| a | b |\n|:--|--:|\n| 1 | 2 |\n| 3 | 4 |\n\nText."},
        {{table, "| 3 | 4 |\n\nText."}, table + "\n| 3 | 4 |\n\nText."},
        {{table, "| 3 | 4 |", "| a | b |\n|---|---|\n| 5 | 6 |", "| 7 | 8 |"},
         table + "\n| 3 | 4 |\n| 5 | 6 |\n| 7 | 8 |"},
        {{"a | b\n--- | ---\n1 | 2", "a | b\n--- | ---\n3 | 4"}, "a | b\n--- | ---\n1 | 2\n3 | 4"},
        {{"Intro.\n\n" + table, "3 | 4"}, "Intro.\n\n" + table + "\n3 | 4"},
        {{table, "| a | b | c |\n|---|---|---|\n| 3 | 4 | 5 |"},
         table + "\n\n| a | b | c |\n|---|---|---|\n| 3 | 4 | 5 |"},
        {{table, "| 3 | 4 | 5 |"}, table + "\n\n| 3 | 4 | 5 |"},
        {{table, "| x | y |\n|---|---|\n| 3 | 4 |"}, table + "\n\n| x | y |\n|---|---|\n| 3 | 4 |"},
        {{table, "| a | b |\n|---|---|\n\nText."}, table + "\n\n| a | b |\n|---|---|\n\nText."},
        {{table, "and the text goes on."}, table + "\n\nand the text goes on."},
        {{table + "\n\nSee the table", "| 3 | 4 |"}, table + "\n\nSee the table\n\n| 3 | 4 |"},
        {{"| x | y |\n| 1 | 2 |", "| 3 | 4 |"}, "| x | y |\n| 1 | 2 |\n\n| 3 | 4 |"},
    };
    // The failure message reads the second page, so a case in this table needs at least two pages.
    for (const auto& c : cases)
        EXPECT_EQ(join_page_texts(pages_of(c.pages)), c.expected) << c.pages[0] << "\n~~\n" << c.pages[1];
}

TEST(JoinPageTexts, OrdersPagesByIndexKeepingTheListOrderOfEqualOnes) {
    // The pages arrive as 2, 0, 1, 1. Both "b1." and "b2." have index 1, so their order in the
    // result shows that sorting leaves equal indices as they were.
    const std::vector<OcrPageInput> pages = {{2, "c.", {}}, {0, "a.", {}}, {1, "b1.", {}}, {1, "b2.", {}}};
    EXPECT_EQ(join_page_texts(pages), "a.\nb1.\nb2.\nc.");
}

TEST(MarkdownBlockStarts, TellBlocksFromText) {
    EXPECT_TRUE(is_ordered_list_item("  12. x"));
    EXPECT_TRUE(is_ordered_list_item("3.\tx"));
    EXPECT_FALSE(is_ordered_list_item("3) x"));
    EXPECT_FALSE(is_ordered_list_item("3.x"));
    EXPECT_FALSE(is_ordered_list_item(". x"));
    // The space after the sign decides: "> q" opens a block while ">q" does not, and "-x" is text
    // too. A table bar needs no space, and two backticks are too few for a fence.
    for (const std::string block : {"# h", "> q", "* b", "+ b", "~~~", "|x"})
        EXPECT_TRUE(starts_markdown_block(block)) << block;
    for (const std::string text : {"", ">q", "``", "-x", "text"})
        EXPECT_FALSE(starts_markdown_block(text)) << text;
    EXPECT_TRUE(is_cjk_char(U'中'));
    // Half-width katakana count as CJK as well, not just ideographs.
    EXPECT_TRUE(is_cjk_char(U'ｱ'));
    EXPECT_FALSE(is_cjk_char(U'a'));
}

// One-pixel pictures of each kind, as Base64.
const std::string png_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
const std::string gif_base64 = "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

TEST(SaveOcrImages, SavesEachPictureWithTheExtensionOfItsType) {
    testing::ScratchFolder scratch;
    // The pictures come both as bare Base64 and as data URLs. "broken" holds no valid Base64 and
    // "nocomma" is a data URL that stops before its comma; both must be left out without failing
    // the whole call.
    const std::vector<OcrPageInput> pages = {
        {0, "", {{"plain.png", png_base64}, {"broken", "!!!"}}},
        {1, "", {{"url.gif", "data:image/gif;base64," + gif_base64}, {"nocomma", "data:image/png;base64"}}},
        {2, "", {{"dup", "data:image/png;base64," + png_base64}, {"dup", png_base64}}},
    };
    // The test makes no "work" folder itself, so the call has to create the missing parent too.
    const auto images = save_ocr_images(pages, scratch.path() / "work" / "images");
    ASSERT_TRUE(images.has_value()) << images.error().detail;
    ASSERT_EQ(images->size(), 3U);
    EXPECT_TRUE(images->at("plain.png").ends_with("_img_0.png")) << images->at("plain.png");
    EXPECT_TRUE(images->at("url.gif").ends_with("_img_1.gif")) << images->at("url.gif");
    // The later picture of a repeated id wins; the failed ones used up no number.
    EXPECT_TRUE(images->at("dup").ends_with("_img_3.png")) << images->at("dup");
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path() / "work" / "images"))
        files.insert(entry.path().filename().string());
    // Four files stand behind three ids: the first "dup" picture was written as number 2 and stays
    // on disk, although the map now points to number 3.
    EXPECT_EQ(files.size(), 4U);
    // References are relative to the parent of the picture folder. "images/" is seven characters
    // long, so substr(7) leaves the bare file name.
    for (const auto& [id, reference] : *images) {
        EXPECT_TRUE(reference.starts_with("images/")) << reference;
        EXPECT_TRUE(files.contains(reference.substr(7))) << reference;
    }
}

TEST(SaveOcrImages, AnSvgPictureIsSavedSanitised) {
    testing::ScratchFolder scratch;
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>steal()</script><rect onclick=\"steal()\" "
        "width=\"1\" height=\"1\"/></svg>";
    const std::vector<OcrPageInput> pages = {
        {0, "", {{"drawing", "data:image/svg+xml;base64," + quirevane::common::encode_base64(svg)}}},
    };
    const auto images = save_ocr_images(pages, scratch.path() / "images");
    ASSERT_TRUE(images.has_value()) << images.error().detail;
    ASSERT_TRUE(images->at("drawing").ends_with(".svg"));
    // The reference already begins with the folder's own name, so it is resolved against the
    // scratch folder and not against "images".
    const std::string stored = testing::read_text(scratch.path() / images->at("drawing"));
    EXPECT_NE(stored.find("<rect width=\"1\" height=\"1\"/>"), std::string::npos) << stored;
    // The word stands in both the script element and the onclick attribute, so its absence shows
    // that both are gone.
    EXPECT_EQ(stored.find("steal"), std::string::npos) << stored;
}

TEST(SaveOcrImages, FailsWhenTheFolderCannotBeMade) {
    testing::ScratchFolder scratch;
    // A plain file stands where the parent folder would have to be, so no folder can be made below
    // it. The braces around the write close the stream before the call.
    const auto blocker = scratch.path() / "file";
    { std::ofstream(blocker) << "x"; }
    // With an empty page list the error can come only from making the folder, which is therefore
    // tried even when there is no picture to save.
    const auto images = save_ocr_images({}, blocker / "images");
    ASSERT_FALSE(images.has_value());
    EXPECT_TRUE(images.error().detail.starts_with("Failed to create images dir: ")) << images.error().detail;
}

}  // namespace
}  // namespace converter_core::pdf
