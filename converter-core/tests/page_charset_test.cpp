// Pages whose bytes are in other charsets than UTF-8, through the URL list: each page's title and
// text read as a browser shows them, by the charset of the answer's header, else of the page's own
// declaration or byte-order mark, else as UTF-8 when the bytes are UTF-8, else as windows-1252.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checked_book_text.hpp"
#include "conversion_run.hpp"
#include "engine/urls/url_list_conversion.hpp"
#include "page_server.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A page with `head` in its head, titled `title` and with three paragraphs holding `words`; the
// three arguments are bytes in the page's charset, the rest is ASCII.
std::string page_bytes(const std::string& head, const std::string& title, const std::string& words) {
    std::string paragraphs;
    for (int i = 0; i < 3; ++i)
        paragraphs += "<p>" + words +
                      " The rest of this paragraph is told in plain words, with enough sentences, commas "
                      "and detail that a reader would call it an article.</p>";
    return "<!DOCTYPE html><html><head>" + head + "<title>" + title + "</title></head><body><article><h1>" +
           title + "</h1>" + paragraphs + "</article></body></html>";
}

// The UTF-16LE bytes of `text`, after its byte-order mark.
std::string utf16le_with_mark(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

struct CharsetCase {
    std::string name;
    std::string content_type;
    std::string bytes;
    std::string title;  // as the book shows it, UTF-8
    std::string words;  // as the book shows them, UTF-8
};

// Title and words in windows-1252: accents, the euro sign, curly quotes and a dash.
const std::string kLatinTitle = "Caf\xE9 \x93Soleil\x94 \x80";
const std::string kLatinWords =
    "La cr\xE8me br\xFBl\xE9"
    "e co\xFBte 5 \x80 \x96 d\xE9j\xE0 \x91vue\x92.";
const std::string kShownTitle = "Café “Soleil” €";
const std::string kShownWords = "La crème brûlée coûte 5 € – déjà ‘vue’.";

TEST(PageCharsets, EachPageIsReadInTheCharsetABrowserReadsItIn) {
    const std::vector<CharsetCase> cases = {
        {"windows-1252 declared nowhere", "text/html", page_bytes("", kLatinTitle, kLatinWords), kShownTitle,
         kShownWords},
        {"UTF-8 declared nowhere", "text/html", page_bytes("", kShownTitle, kShownWords), kShownTitle,
         kShownWords},
        {"header charset over the document's", "text/html; charset=windows-1252",
         page_bytes("<meta charset=\"utf-8\">", kLatinTitle, kLatinWords), kShownTitle, kShownWords},
        {"header UTF-8 over a Latin-1 meta", "text/html; charset=UTF-8",
         page_bytes("<meta charset=\"iso-8859-1\">", kShownTitle, kShownWords), kShownTitle, kShownWords},
        // In ISO-8859-15 0xA4 is the euro sign and 0xBD the oe ligature, unlike in windows-1252.
        {"meta charset", "text/html",
         page_bytes("<meta charset=\"ISO-8859-15\">", "Prix \xA4", "Le c\xBDur co\xFBte 5 \xA4."), "Prix €",
         "Le cœur coûte 5 €."},
        {"http-equiv declaration", "text/html",
         page_bytes("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">",
                    "\xCF\xF0\xE8\xE2\xE5\xF2", "\xCC\xE8\xF0 \xE8 \xF2\xF0\xF3\xE4."),
         "Привет", "Мир и труд."},
        {"UTF-8 byte-order mark over a Latin-1 meta", "text/html",
         "\xEF\xBB\xBF" + page_bytes("<meta charset=\"iso-8859-1\">", kShownTitle, kShownWords), kShownTitle,
         kShownWords},
        {"UTF-16 byte-order mark", "text/html",
         utf16le_with_mark(
             u"<!DOCTYPE html><html><head><title>Café “Soleil” €</title></head><body><article>"
             u"<h1>Café “Soleil” €</h1><p>La crème brûlée coûte 5 € – déjà ‘vue’. The rest of this "
             u"paragraph is told in plain words, with enough sentences, commas and detail that a "
             u"reader would call it an article.</p><p>La crème brûlée coûte 5 € – déjà ‘vue’. The "
             u"rest of this paragraph is told in plain words, with enough sentences, commas and "
             u"detail that a reader would call it an article.</p></article></body></html>"),
         kShownTitle, kShownWords},
        {"charset the header names that no one knows", "text/html; charset=x-unheard-of",
         page_bytes("", kLatinTitle, kLatinWords), kShownTitle, kShownWords},
    };
    quirevane::test_support::PageServer server;
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string path = fmt::format("/page/{}", i);
        server.page(path, cases[i].bytes, cases[i].content_type);
        urls.push_back(server.url(path));
    }
    testing::ConversionRun run(false);
    const auto output = convert_urls(urls, "Charsets", nullptr, run.config);
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());

    const auto book = testing::checked_book_text(output->epub_path);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const CharsetCase& c = cases[i];
        EXPECT_TRUE(output->url_results.at(i).success) << c.name;
        const auto entry = book.entries.find(fmt::format("OEBPS/chapter_{:03}.xhtml", i + 1));
        ASSERT_NE(entry, book.entries.end()) << c.name;
        const std::string& chapter = entry->second;
        EXPECT_THAT(chapter, HasSubstr(fmt::format("<title>{}. {}</title>", i + 1, c.title))) << c.name;
        EXPECT_THAT(chapter, HasSubstr(c.words)) << c.name;
        EXPECT_THAT(chapter, Not(HasSubstr("\xEF\xBF\xBD"))) << c.name;  // U+FFFD
        EXPECT_THAT(book.contents, HasSubstr(c.title)) << c.name;
    }
}

}  // namespace
}  // namespace converter_core
