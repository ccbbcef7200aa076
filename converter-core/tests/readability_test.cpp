/*
 * Checks extract_article end to end: each test hands it an HTML page and a base address, then
 * looks for markup that must or must not be in the returned article, or compares its metadata.
 * Most pages are put together by page() around the shared kText, while the ReadabilityFixtures
 * suite loads whole pages from disk through read_fixture(). extract() unwraps the result and turns
 * an error into a test failure, so only the tests that expect an error call extract_article
 * themselves. Content checks are substring matches on serialized HTML, which makes them sensitive
 * to the exact spelling of tags, attributes and quotes.
 */
#include "engine/readability/readability.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "common/net/charset_decoding.hpp"

namespace converter_core::readability {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kBase = "https://site.example/section/page.html";

// Three paragraphs long enough to make their container the article.
const std::string kText =
    "<p>The city council voted on Tuesday to approve the long-delayed riverside park, a project that has "
    "been "
    "discussed, redesigned and postponed for more than a decade, and which supporters welcome.</p>"
    "<p>Construction is expected to begin in the spring, and the first section, including a playground, a "
    "boardwalk and a small amphitheatre, should open to the public within eighteen months.</p>"
    "<p>Critics, however, argue that the budget, which has grown by almost forty percent since the first "
    "proposal, leaves too little money for maintenance, and they ask for an independent review.</p>";

// Uses EXPECT rather than ASSERT because a fatal assertion needs a function returning void. The
// streamed message is evaluated only when the check fails, so error() is not read on a success.
// After a failure the caller goes on with an empty Article, on which checks that text is absent
// pass trivially; the failure recorded here is what marks the test.
Article extract(const std::string& html) {
    auto article = extract_article(html, kBase);
    EXPECT_TRUE(article) << article.error().message;
    return article ? *article : Article{};
}

// Both strings go in as raw HTML without escaping. A caller that passes its own head replaces the
// default title too, so it has to repeat a title if the test needs one.
std::string page(const std::string& body,
                 const std::string& head = "<title>A test page about the park</title>") {
    return "<html><head>" + head + "</head><body>" + body + "</body></html>";
}

// Opens the file in binary mode so that the decoder gets the bytes unchanged, which matters for
// pages that are not UTF-8. A file that cannot be opened reads as empty text here without an
// error, so a misspelled name shows up only in the checks that follow.
std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(QUIREVANE_TEST_DATA) + "/readability/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return quirevane::common::decode_page_text(text.str(), std::nullopt);
}

// One saved page and what its extraction must give. The title and byline must match exactly; kept
// and dropped are searched for in the serialized article, so they may hold markup as well as text.
struct FixtureCase {
    const char* file;
    const char* title;
    const char* byline;  // "" for none
    std::vector<std::string> kept;
    std::vector<std::string> dropped;
};

class ReadabilityFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ReadabilityFixtures, KeepsTheArticleAndDropsTheRest) {
    const auto& c = GetParam();
    Article article = extract(read_fixture(c.file));
    EXPECT_EQ(article.title, c.title);
    // An absent byline and an empty one compare equal here, which lets the cases write "" for
    // none.
    EXPECT_EQ(article.byline.value_or(""), c.byline);
    // Pins the wrapper element at the very start of the content, so nothing may be put out before
    // it.
    EXPECT_THAT(article.content, ::testing::StartsWith("<div id=\"readability-page-1\" class=\"page\">"));
    for (const auto& text : c.kept) EXPECT_THAT(article.content, HasSubstr(text)) << c.file;
    for (const auto& text : c.dropped) EXPECT_THAT(article.content, Not(HasSubstr(text))) << c.file;
}

// Expected strings are UTF-8, whatever the encoding of the page; accented letters are written as
// bytes, for example \xC3\xA9 for é. A hex escape swallows every hex digit after it, so a letter
// from a to f right behind one needs a split literal. In the news case the byline field lacks the
// "By" and the paragraph "By Maria Lopez" stays in the text, so the two are checked separately.
INSTANTIATE_TEST_SUITE_P(
    Pages, ReadabilityFixtures,
    ::testing::Values(FixtureCase{"news.html",
                                  "Council approves riverside park",
                                  "Maria Lopez",
                                  {"long-delayed riverside park", "independent review of the costs",
                                   "<img src=\"https://site.example/images/park.jpg\"", "<figcaption>",
                                   "<p>By Maria Lopez</p>"},
                                  {"Most read", "Copyright", "Share on Twitter", "Advertisement", "<nav",
                                   "<script", "<h1", "class=\"story\""}},
                      FixtureCase{"blog.html",
                                  "Why I switched to a mechanical keyboard",
                                  "Sam Carter",
                                  {"my wrists started to ache", "<pre><code>brew install", "a rabbit hole"},
                                  {"Great post", "3 comments", "Tags", "Powered by", "Archive"}},
                      FixtureCase{"documentation.html",
                                  "Configuration reference — Widgetron 2.4 documentation",
                                  "",
                                  {"<table>", "<th>Default</th>", "<td>cache_dir</td>",
                                   "<pre>threads = 16</pre>", "<h2>Options</h2>"},
                                  {"Table of contents", "genindex", "Copyright"}},
                      FixtureCase{"lazy_images.html",
                                  "A walk through the old harbour, in pictures and words",
                                  "",
                                  {"src=\"https://site.example/photos/harbour-1.jpg\"",
                                   "srcset=\"https://site.example/photos/harbour-2.jpg 1x, "
                                   "https://site.example/photos/harbour-2@2x.jpg 2x\"",
                                   "src=\"https://site.example/photos/lighthouse.jpg\"",
                                   "<img src=\"https://site.example/photos/sunset.jpg\">"},
                                  {"data:image/gif", "<noscript"}},
                      FixtureCase{"comment_thread.html",
                                  "how do I store fresh herbs for longer?",
                                  "",
                                  {"independent review of the costs"},
                                  {"damp paper towel", "User1", "Reply", "Comments"}},
                      FixtureCase{"table_layout.html",
                                  "Grandma's apple cake recipe from the old family cookbook",
                                  "",
                                  {"baked every autumn", "Peel and slice six apples", "a glass of cold milk"},
                                  {"Family Recipes Online", "Visitors: 12345", "<font"}},
                      FixtureCase{"latin1_news.html",
                                  "Les march\xC3\xA9s de No\xC3\xABl ouvrent leurs portes",
                                  "",
                                  {"\xC2\xAB Nous avons pr\xC3\xA9par\xC3\xA9", "centre historique"},
                                  {"Accueil"}}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) {
        // Test names may hold only letters, digits and underscores and must be unique within the
        // suite, so the extension is cut at the first dot: "latin1_news.html" gives "latin1_news".
        // Fixture files therefore need distinct names before that dot.
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

// The related block runs to more than 200 characters and has commas, so it is not a trivially
// short paragraph that would go whatever its class. The navigation block has no class at all and
// can be recognized only by its role attribute.
TEST(Readability, UnlikelyCandidatesGoUnlessTheyMayBeContent) {
    Article article =
        extract(page("<div class='sidebar-related'><p>Related: " + std::string(200, 'r') +
                     ", more, more.</p></div><div class='main-sidebar'><p>Kept because main.</p></div>"
                     "<div class='entry'>" +
                     kText + "</div><div role='navigation'><p>Role nav.</p></div>"));
    EXPECT_THAT(article.content, Not(HasSubstr("Related:")));
    EXPECT_THAT(article.content, Not(HasSubstr("Role nav")));
    EXPECT_THAT(article.content, HasSubstr("independent review"));
}

// Covers three ways of hiding: inline style, the hidden attribute and aria-hidden. The paragraphs
// sit in the same container as the article text, so their position alone does not take them out.
TEST(Readability, HiddenElementsAreDropped) {
    Article article = extract(page("<div>" + kText +
                                   "<p style='display: none'>Invisible one.</p><p hidden>Invisible two.</p>"
                                   "<p aria-hidden='true'>Invisible three.</p></div>"));
    for (const char* text : {"Invisible one", "Invisible two", "Invisible three"}) {
        EXPECT_THAT(article.content, Not(HasSubstr(text)));
    }
}

TEST(Readability, RelatedSiblingsJoinTheTopCandidate) {
    // The preamble paragraph sits beside the article's container, not inside it.
    Article article =
        extract(page("<div id='wrap'><p>A short intro sentence. It ends here.</p><div class='text'>" + kText +
                     "</div><p>Click <a href='/x'>here</a> <a href='/y'>and here</a></p></div>"));
    // Both short paragraphs are siblings of the text container and differ in their links: the
    // intro has none, while 12 of the 19 characters in "Click here and here" are link text.
    EXPECT_THAT(article.content, HasSubstr("A short intro sentence"));
    EXPECT_THAT(article.content, Not(HasSubstr("and here")));
}

TEST(Readability, DivsWithoutBlocksBecomeParagraphsAndBreakChainsSplitThem) {
    Article article =
        extract(page("<div class='article'><div>" + std::string(300, 'w') +
                     " words, words.</div>first part of text, long enough to count, surely<br><br>second "
                     "part of text after a double break, also long enough" +
                     kText + "</div>"));
    // The tag directly before the filler shows that the inner div itself was turned into a
    // paragraph, not merely wrapped around one.
    EXPECT_THAT(article.content, HasSubstr("<p>" + std::string(300, 'w')));
    // The loose text after the double break must open a paragraph of its own, with no break or
    // space left in front of it.
    EXPECT_THAT(article.content, HasSubstr("<p>second part of text after a double break"));
}

TEST(Readability, RetriesWithRelaxedRulesWhenTooLittleTextIsLeft) {
    // Everything sits in a "comment" container, which the first attempt strips as unlikely.
    Article article = extract(page("<div class='comment-body'>" + kText + "</div>"));
    EXPECT_THAT(article.content, HasSubstr("riverside park"));
}

// Calls extract_article directly because extract() would report the expected error as a failure.
// ASSERT_FALSE ends the test before error() could be read from a successful result. A page with an
// image but no text counts as having nothing readable.
TEST(Readability, NothingReadableIsAnExtractionError) {
    auto article = extract_article("<html><body><img src=a.png></body></html>", kBase);
    ASSERT_FALSE(article);
    EXPECT_EQ(article.error().stage, ReadabilityError::Stage::Extraction);
}

// The page has seven elements (html, head, title, body and three paragraphs) against a limit of
// three. The stage must be Setup, which tells this refusal apart from a page that was processed
// without yielding an article.
TEST(Readability, ElementLimitIsASetupError) {
    ReadabilityOptions options;
    options.max_elements_to_parse = 3;
    auto article = extract_article(page(kText), kBase, options);
    ASSERT_FALSE(article);
    EXPECT_EQ(article.error().stage, ReadabilityError::Stage::Setup);
}

// Sets removed blocks against similar ones that must survive: a div of links against a list of
// links, a table of links against a data table with header cells, and an unknown iframe against a
// video embed. Each searched string occurs in one block only, so a failure points to the block at
// fault.
TEST(Readability, ConditionalCleanUpOfListsFormsTablesAndEmbeds) {
    Article article = extract(
        page("<div class='post'>" + kText +
             "<div><a href='/1'>Link one</a> <a href='/2'>Link two</a> <a href='/3'>Link three</a></div>"
             "<ul><li><a href='/4'>A list of links</a></li><li><a href='/5'>stays a list</a></li></ul>"
             "<form><input name=q><input name=r><button>Search</button></form>"
             "<table><tr><td><a href='/n1'>nav</a></td><td><a href='/n2'>nav two</a></td></tr></table>"
             "<iframe src='https://ads.example/banner'></iframe>"
             "<iframe src='https://www.youtube.com/embed/xyz'></iframe>"
             "<ul><li><img src='/g1.jpg'></li><li><img src='/g2.jpg'></li></ul>"
             "<table><tr><th>Year</th><th>Cost</th></tr><tr><td>2024</td><td>5</td></tr></table></div>"));
    for (const char* text : {"Link one", "Search", "nav two", "ads.example"}) {
        EXPECT_THAT(article.content, Not(HasSubstr(text)));
    }
    EXPECT_THAT(article.content, HasSubstr("youtube.com/embed/xyz"));
    EXPECT_THAT(article.content, HasSubstr("g2.jpg"));
    EXPECT_THAT(article.content, HasSubstr("stays a list"));
    EXPECT_THAT(article.content, HasSubstr("<th>Year</th>"));
}

TEST(Readability, SingleCellTablesAreUnwrapped) {
    Article article = extract(page("<div class='post'><table><tr><td>" + kText + "</td></tr></table></div>"));
    // The tag is searched without its closing bracket, so a table that kept attributes would be
    // caught as well.
    EXPECT_THAT(article.content, Not(HasSubstr("<table")));
    EXPECT_THAT(article.content, HasSubstr("riverside park"));
}

TEST(Readability, AddressesBecomeAbsoluteAndScriptLinksPlainText) {
    Article article =
        extract(page("<div class='post'>" + kText +
                     "<p>See <a href='../other.html'>the other page</a>, <a href='#notes'>the notes</a> and "
                     "<a href='javascript:void(0)'>nothing</a>, please, for more about the park project.</p>"
                     "<p><img src='/img/a.png' srcset='a-1.png 1x, a-2.png 2x'></p></div>"));
    EXPECT_THAT(article.content, HasSubstr("href=\"https://site.example/other.html\""));
    // A link to a place within the page stays a bare fragment instead of being resolved against
    // the base.
    EXPECT_THAT(article.content, HasSubstr("href=\"#notes\""));
    // This matches only if no tag is left between "and" and "nothing", so the script link must be
    // replaced by its text.
    EXPECT_THAT(article.content, HasSubstr(" and nothing, please"));
    EXPECT_THAT(article.content, HasSubstr("src=\"https://site.example/img/a.png\""));
    // Each srcset candidate is resolved on its own and keeps its density descriptor.
    EXPECT_THAT(
        article.content,
        HasSubstr(
            "srcset=\"https://site.example/section/a-1.png 1x, https://site.example/section/a-2.png 2x\""));
}

TEST(Readability, BaseElementDecidesRelativeAddresses) {
    Article article =
        extract(page("<div class='post'>" + kText + "<p><img src='pic.png'></p></div>",
                     "<title>A test page about the park</title><base href='https://cdn.example/assets/'>"));
    EXPECT_THAT(article.content, HasSubstr("src=\"https://cdn.example/assets/pic.png\""));
}

// The exact "<h2>" checks two things at once: the h1 was lowered one level and its class was
// removed. The class "page" that remains belongs to the wrapper the extractor adds.
TEST(Readability, ClassesAreDroppedExceptPageAndHeadingsStartAtTwo) {
    Article article =
        extract(page("<div class='post big'><h1 class='x'>A heading inside</h1>" + kText + "</div>"));
    EXPECT_THAT(article.content, Not(HasSubstr("big")));
    EXPECT_THAT(article.content, HasSubstr("<h2>A heading inside</h2>"));
    EXPECT_THAT(article.content, HasSubstr("class=\"page\""));
}

// body_heading is markup placed ahead of the text, or "" for a page without a heading.
struct TitleCase {
    const char* title;
    const char* body_heading;
    const char* expected;
};

class ReadabilityTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ReadabilityTitle, ChoosesTheArticleTitle) {
    const auto& c = GetParam();
    Article article = extract(page(std::string(c.body_heading) + "<div>" + kText + "</div>",
                                   "<title>" + std::string(c.title) + "</title>"));
    EXPECT_EQ(article.title, c.expected);
}

// In the first and third cases a separator sets the site name apart and the six-word part is the
// title. "City News | Park" has only two words and one word on its sides, so the whole is
// expected. "Short" gives way to the page's single h1. No name function is passed, so the tests
// are named by index and reordering the cases renames them.
INSTANTIATE_TEST_SUITE_P(
    Titles, ReadabilityTitle,
    ::testing::Values(
        TitleCase{"Park plans win approval at last | City News", "", "Park plans win approval at last"},
        TitleCase{"City News | Park", "", "City News | Park"},
        TitleCase{"City News: Park plans win approval at last", "", "Park plans win approval at last"},
        TitleCase{"Short", "<h1>The one heading of this page</h1>", "The one heading of this page"},
        TitleCase{"  Spaces   everywhere   in this title  ", "", "Spaces everywhere in this title"}));

// The title is escaped twice: parsing the attribute turns "&amp;amp;" into "&amp;", and only a
// second unescaping gives the "&" expected here. It also shows that og:title takes precedence over
// the title element.
TEST(Readability, MetadataFromMetaTagsUnescaped) {
    Article article = extract(
        page("<div>" + kText + "</div>",
             "<title>Ignored</title><meta property='og:title' content='Tom &amp;amp; Jerry'>"
             "<meta name='description' content='About cats.'><meta property='og:site_name' content='Site'>"));
    EXPECT_EQ(article.title, "Tom & Jerry");
    EXPECT_EQ(article.excerpt.value_or(""), "About cats.");
    EXPECT_EQ(article.site_name.value_or(""), "Site");
}

TEST(Readability, BylineFoundInThePageIsTakenOut) {
    Article article = extract(page("<div><p class='author'>By Ann Writer</p>" + kText + "</div>"));
    EXPECT_EQ(article.byline.value_or(""), "By Ann Writer");
    EXPECT_THAT(article.content, Not(HasSubstr("Ann Writer")));
}

// Once the page's metadata names the author, from any of the sources read, no element of the
// text is taken for a byline and each stays in the article; otherwise the first element that
// looks like one is taken out and names the author.
TEST(Readability, AnAuthorNamedByTheMetadataKeepsEveryBylineLikeElementInTheText) {
    // Inserts author as raw JSON, so a case can pass either one object or an array of them.
    const auto json_ld = [](const std::string& author) {
        return "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":"
               "\"Article\",\"author\":" +
               author + "}</script>";
    };
    struct Source {
        std::string name;
        std::string head;
        std::optional<std::string> author;  // the author the metadata names
    };
    // The cases without an author include values that are present but do not count: a blank
    // JSON-LD name, an empty content attribute and a web address in article:author. Several
    // JSON-LD authors are joined with a comma and a space.
    const std::vector<Source> sources = {
        {"no metadata", "", std::nullopt},
        {"JSON-LD author", json_ld("{\"@type\":\"Person\",\"name\":\"Meta Author\"}"), "Meta Author"},
        {"JSON-LD authors", json_ld("[{\"name\":\"Meta Author\"},{\"name\":\"Second Author\"}]"),
         "Meta Author, Second Author"},
        {"JSON-LD blank author", json_ld("{\"name\":\"  \"}"), std::nullopt},
        {"dc:creator", "<meta property=\"dc:creator\" content=\"Meta Author\">", "Meta Author"},
        {"dc.creator", "<meta name=\"dc.creator\" content=\"Meta Author\">", "Meta Author"},
        {"dcterm:creator", "<meta property=\"dcterm:creator\" content=\"Meta Author\">", "Meta Author"},
        {"author", "<meta name=\"author\" content=\"Meta Author\">", "Meta Author"},
        {"parsely-author", "<meta name=\"parsely-author\" content=\"Meta Author\">", "Meta Author"},
        {"article:author", "<meta property=\"article:author\" content=\"Meta Author\">", "Meta Author"},
        {"article:author address", "<meta property=\"article:author\" content=\"https://site.example/ann\">",
         std::nullopt},
        {"empty author", "<meta name=\"author\" content=\"\">", std::nullopt},
    };
    // The text must stand unbroken inside html, since it serves both as the expected byline and as
    // the string searched for in the article.
    struct Element {
        std::string name;
        std::string html;
        std::string text;
    };
    // The last element is no real byline; its class merely contains "author". It is still taken as
    // one when the metadata names nobody, so it follows the same rule as the others.
    const std::vector<Element> elements = {
        {"byline class", "<p class=\"byline\">By Ann Writer</p>", "By Ann Writer"},
        {"author link", "<p><a rel=\"author\" href=\"/ann\">Ann Writer</a></p>", "Ann Writer"},
        {"author property", "<p><span itemprop=\"author\">Ann Writer</span></p>", "Ann Writer"},
        {"reference to a guide", "<p class=\"authoring-note\">[AUTHORING] Guide for writers</p>",
         "[AUTHORING] Guide for writers"},
    };
    // Runs all 48 pairs of twelve sources and four elements in a single test, so each check
    // streams the pair's name to show which one failed.
    for (const Source& source : sources) {
        for (const Element& element : elements) {
            const std::string name = source.name + ", " + element.name;
            const Article article = extract(page("<div>" + element.html + kText + "</div>",
                                                 "<title>A test page about the park</title>" + source.head));
            // For example, "JSON-LD authors" with "byline class" expects "Meta Author, Second
            // Author" and keeps "By Ann Writer" in the text, while "empty author" with the same
            // element expects "By Ann Writer" as the byline and the text gone.
            EXPECT_EQ(article.byline.value_or(""), source.author.value_or(element.text)) << name;
            if (source.author) {
                EXPECT_THAT(article.content, HasSubstr(element.text)) << name;
            } else {
                EXPECT_THAT(article.content, Not(HasSubstr(element.text))) << name;
            }
        }
    }
}

// Builds the document by hand because page() writes an html tag without attributes. The direction
// is set on the div around the text's container, so it has to be picked up from an ancestor, and
// the language comes from the root element.
TEST(Readability, DirectionAndLanguage) {
    Article article =
        extract("<html lang='ar'><body><div dir='rtl'><div>" + kText + "</div></div></body></html>");
    EXPECT_EQ(article.lang.value_or(""), "ar");
    EXPECT_EQ(article.dir.value_or(""), "rtl");
}

}  // namespace
}  // namespace converter_core::readability
