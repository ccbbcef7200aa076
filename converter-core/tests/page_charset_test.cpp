// Pages whose bytes are in other charsets than UTF-8, through the URL list: each page's title and
// text read as a browser shows them, by a byte-order mark, else the charset of the answer's header,
// else the page's own declaration, else as UTF-8 when the bytes are UTF-8, else in the legacy
// encoding a detector recognises, else as windows-1252; labels read as the Encoding Standard has
// them.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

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

// A page of several paragraphs in one language, without a word of English, in UTF-8.
std::string native_page(const std::string& head, const std::string& title,
                        const std::vector<std::string>& paragraphs) {
    std::string body;
    for (const std::string& paragraph : paragraphs) body += "<p>" + paragraph + "</p>\n";
    return "<!DOCTYPE html><html><head>" + head + "<title>" + title + "</title></head><body><article><h1>" +
           title + "</h1>" + body + "</article></body></html>";
}

// UTF-8 text in a charset ICU has an encoder for.
std::string in_charset(const char* charset, const std::string& utf8) {
    std::string bytes(utf8.size() * 4 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_convert(charset, "UTF-8", bytes.data(), static_cast<int32_t>(bytes.size()),
                                        utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << charset;
    bytes.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return bytes;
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

// Names outside GB2312, which only GBK has.
const std::string kChineseTitle = "朱镕基与张堃";
const std::string kChineseWords = "朱镕基和张堃的名字只在扩展字符集中。";
// The first syllable is one of those only windows-949 has.
const std::string kKoreanTitle = "똠방각하";
const std::string kKoreanWords = "똠방각하는 확장 완성형에만 있는 글자로 시작합니다.";
// Quotes, dash and euro sign that only windows-1254 has beside ISO-8859-9's letters.
const std::string kTurkishTitle = "İstanbul’da “güzel” gün";
const std::string kTurkishWords = "Çay 5 € – ağaç altında ‘şimdi’ içildi.";

const std::string kCyrillicTitle = "Весна в Москве";
const std::vector<std::string> kCyrillicParagraphs = {
    "В этом году весна в Москве пришла рано, и жители уже в марте гуляли по бульварам и набережным.",
    "Синоптики обещают, что тёплая и сухая погода продержится до конца месяца без сильных ветров.",
    "Городские службы высаживают цветы в парках, а в кафе на улицах снова появились столики.",
};
const std::string kJapaneseTitle = "京都の春と古い町並み";
const std::vector<std::string> kJapaneseParagraphs = {
    "京都では今年も桜が満開となり、古い町並みを歩く観光客の姿が多く見られるようになりました。",
    "地元の人々によると、寺や神社の周りは朝早くから賑わい、写真を撮る人で混雑しているそうです。",
    "市は混雑を避けるため、公共交通機関の利用を呼びかけ、臨時のバスも運行すると発表しました。",
};
const std::string kChineseArticleTitle = "上海的夏天和城市交通";
const std::vector<std::string> kChineseParagraphs = {
    "今年夏天上海的气温比往年更高，许多市民选择在傍晚时分到江边散步，享受凉爽的江风。",
    "交通部门表示，地铁新线路开通以后，早晚高峰的拥堵情况有了明显的改善，出行更加方便。",
    "专家建议市民在高温天气里多喝水，减少中午外出的时间，并注意防晒和休息。",
};

// A page padded past the first 1024 bytes with scripts and comments before its declaration.
std::string long_head(const std::string& declaration) {
    std::string head;
    for (int i = 0; i < 12; ++i)
        head += "<!-- analytics block " + std::to_string(i) + " --><script>var tracker" + std::to_string(i) +
                " = { id: 'UA-000000', pages: ['/', '/news', '/about'] };</script>\n";
    return head + declaration;
}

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
        {"gb2312 read as GBK", "text/html; charset=gb2312",
         in_charset("GBK", page_bytes("", kChineseTitle, kChineseWords)), kChineseTitle, kChineseWords},
        {"gb2312 meta read as GBK", "text/html",
         in_charset("GBK", page_bytes("<meta charset=\"gb2312\">", kChineseTitle, kChineseWords)),
         kChineseTitle, kChineseWords},
        {"euc-kr read as windows-949", "text/html",
         in_charset("windows-949", page_bytes("<meta charset=\"euc-kr\">", kKoreanTitle, kKoreanWords)),
         kKoreanTitle, kKoreanWords},
        {"iso-8859-9 read as windows-1254", "text/html",
         in_charset("windows-1254", page_bytes("<meta http-equiv=\"Content-Type\" content=\"text/html; "
                                               "charset=iso-8859-9\">",
                                               kTurkishTitle, kTurkishWords)),
         kTurkishTitle, kTurkishWords},
        {"utf-7 ignored", "text/html; charset=utf-7",
         page_bytes("<meta charset=\"utf-7\">", "Price +AKM-5 " + kShownTitle, kShownWords),
         "Price +AKM-5 " + kShownTitle, kShownWords},
        {"commented-out declaration before the real one", "text/html",
         page_bytes("<!-- <meta charset=\"koi8-r\"> --><meta charset=\"utf-8\">", kCyrillicTitle,
                    kCyrillicParagraphs[0]),
         kCyrillicTitle, kCyrillicParagraphs[0]},
        {"charset= in a description", "text/html",
         in_charset("windows-1251",
                    page_bytes("<meta name=\"description\" content=\"Converted from charset=koi8-r\">"
                               "<meta charset=\"windows-1251\">",
                               kCyrillicTitle, kCyrillicParagraphs[1])),
         kCyrillicTitle, kCyrillicParagraphs[1]},
        {"declaration after a long head", "text/html",
         in_charset("windows-1251", page_bytes(long_head("<meta charset=\"windows-1251\">"), kCyrillicTitle,
                                               kCyrillicParagraphs[2])),
         kCyrillicTitle, kCyrillicParagraphs[2]},
        {"undeclared Shift_JIS", "text/html",
         in_charset("Shift_JIS", native_page("", kJapaneseTitle, kJapaneseParagraphs)), kJapaneseTitle,
         kJapaneseParagraphs[1]},
        {"undeclared GBK", "text/html",
         in_charset("GBK", native_page("", kChineseArticleTitle, kChineseParagraphs)), kChineseArticleTitle,
         kChineseParagraphs[1]},
        {"undeclared KOI8-R", "text/html",
         in_charset("KOI8-R", native_page("", kCyrillicTitle, kCyrillicParagraphs)), kCyrillicTitle,
         kCyrillicParagraphs[1]},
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
