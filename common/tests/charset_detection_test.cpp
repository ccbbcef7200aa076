/*
 * Checks the guess of a legacy encoding for pages that declare none. Sample articles are written
 * in UTF-8, converted by ICU to the bytes a server might send, and then given to the detector and
 * to the page decoder, which must bring back the first text. Further tests hold the limits of the
 * guess: pages with very few bytes past ASCII, and pages that are UTF-8 or ASCII already. A sample
 * can only be used with a charset that has all its characters, otherwise the way back fails.
 */
#include "common/net/charset_detection.hpp"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <string>
#include <vector>

#include "common/net/charset_decoding.hpp"

namespace quirevane::common {
namespace {

// An article page with a title and three paragraphs, in UTF-8.
std::string article_page(const std::string& title, const std::vector<std::string>& paragraphs) {
    // The title goes in twice and nothing is escaped, so the texts must not contain markup of
    // their own.
    std::string page =
        "<!DOCTYPE html><html><head><title>" + title + "</title></head><body><article><h1>" + title + "</h1>";
    for (const std::string& paragraph : paragraphs) page += "<p>" + paragraph + "</p>\n";
    return page + "</article></body></html>";
}

// The page's bytes in an ICU charset, as a server without a declaration sends them.
std::string encoded_in(const char* charset, const std::string& utf8) {
    // Generous room, so that multi-byte characters and the escape sequences of ISO-2022-JP fit
    // without a retry.
    std::string out(utf8.size() * 4 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_convert(charset, "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                                        utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    // Does not stop the test. A failed conversion is reported with its charset and gives an empty
    // string, because the returned length may then exceed the buffer.
    EXPECT_TRUE(U_SUCCESS(status)) << charset;
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

// Encoded in three Japanese charsets, so a new character must exist in all of them.
const std::string kJapanese = article_page(
    "東京の天気と暮らし",
    {"今日の東京は朝から雨が降っていますが、午後には晴れる見込みです。多くの人々が傘を持って駅へ向かいました"
     "。",
     "週末には気温が上がり、公園で花見を楽しむ家族の姿が見られるでしょう。地元の商店街では春祭りの準備が進ん"
     "でいます。",
     "専門家によると、今年の桜は例年より少し早く咲く予定だということです。観光客の増加も期待されています。"});
const std::string kSimplifiedChinese =
    article_page("北京的春天和城市生活",
                 {"今年春天北京的天气比往年更加温暖，许多市民在周末来到公园散步，欣赏盛开的桃花和杏花。",
                  "据气象部门介绍，未来一周将以晴好天气为主，空气质量总体良好，适合户外活动和旅游出行。",
                  "专家表示，城市绿化面积的不断扩大，为居民提供了更多休闲的空间，也改善了生活环境。"});
const std::string kTraditionalChinese =
    article_page("臺北的春天與城市生活",
                 {"今年春天臺北的天氣比往年更加溫暖，許多市民在週末來到公園散步，欣賞盛開的櫻花和杜鵑花。",
                  "據氣象部門介紹，未來一週將以晴朗天氣為主，空氣品質總體良好，適合戶外活動和旅遊出行。",
                  "專家表示，城市綠化面積的不斷擴大，為居民提供了更多休閒的空間，也改善了生活環境。"});
const std::string kKorean = article_page(
    "서울의 봄과 도시 생활",
    {"올해 서울의 봄 날씨는 예년보다 따뜻하여 많은 시민들이 주말에 공원을 찾아 산책을 즐겼습니다.",
     "기상청에 따르면 다음 주에는 대체로 맑은 날씨가 이어지고 공기 질도 좋을 것으로 예상됩니다.",
     "전문가들은 도시의 녹지 공간이 늘어나면서 주민들의 생활 환경이 크게 개선되었다고 말합니다."});
// Keeps to characters shared by KOI8-R, windows-1251 and ISO-8859-5. An em dash, for one, is
// missing from KOI8-R and would not come back.
const std::string kRussian = article_page(
    "Весна в Москве и жизнь города",
    {"В этом году весна в Москве оказалась теплее обычного, и многие жители в выходные гуляли в парках.",
     "По словам синоптиков, на следующей неделе ожидается преимущественно ясная погода без осадков.",
     "Специалисты отмечают, что число зелёных зон в городе растёт, и это улучшает жизнь горожан."});
const std::string kGreek = article_page(
    "Η άνοιξη στην Αθήνα",
    {"Φέτος η άνοιξη στην Αθήνα ήταν πιο ζεστή από ό,τι συνήθως, και πολλοί κάτοικοι περπάτησαν στα πάρκα.",
     "Σύμφωνα με τους μετεωρολόγους, την επόμενη εβδομάδα αναμένεται κυρίως αίθριος καιρός χωρίς βροχές.",
     "Οι ειδικοί σημειώνουν ότι οι πράσινοι χώροι της πόλης αυξάνονται και βελτιώνουν τη ζωή των πολιτών."});
const std::string kArabic = article_page(
    "الربيع في القاهرة",
    {"كان الربيع هذا العام في القاهرة أكثر دفئا من المعتاد، وخرج كثير من السكان إلى الحدائق في عطلة نهاية "
     "الأسبوع.",
     "وقال خبراء الأرصاد إن الأسبوع المقبل سيكون مشمسا في الغالب مع درجات حرارة معتدلة ورياح خفيفة.",
     "ويرى المختصون أن المساحات الخضراء في المدينة تتسع وتحسن حياة المواطنين يوما بعد يوم."});
const std::string kHebrew = article_page(
    "האביב בתל אביב",
    {"השנה האביב בתל אביב היה חם מהרגיל, ותושבים רבים יצאו לטייל בפארקים בסוף השבוע עם משפחותיהם.",
     "לדברי החזאים, בשבוע הבא צפוי מזג אוויר בהיר ברובו, עם טמפרטורות נעימות ורוח קלה מכיוון הים.",
     "המומחים מציינים כי השטחים הירוקים בעיר הולכים וגדלים ומשפרים את חיי התושבים מדי יום."});
// The curly quotes, the dash and the euro sign lie in the range 0x80 to 0x9F of windows-1252,
// where ISO-8859-1 has only control characters. They check that such bytes do not lead the guess
// to another encoding.
const std::string kEnglish = article_page(
    "The weather in London",
    {"It was a “rainy” morning in London, but the afternoon brought sunshine — and crowds to the parks.",
     "Forecasters said the week ahead would be mostly dry, with temperatures around 15 °C and light winds.",
     "The café on the corner sold out of its crème brûlée by noon; prices rose to £5 or 6 €."});
// Has both accented letters and many curly apostrophes, so a fair number of bytes past ASCII must
// still be left to windows-1252.
const std::string kFrench = article_page(
    "Le printemps à Paris",
    {"Cette année, le printemps à Paris a été plus chaud que d’habitude, et beaucoup d’habitants se sont "
     "promenés dans les jardins.",
     "Selon les prévisionnistes, la semaine prochaine sera ensoleillée, sans pluie, avec des températures "
     "élevées.",
     "Les spécialistes notent que les espaces verts de la ville s’agrandissent et améliorent la vie des "
     "citoyens."});
// Also encoded as ISO-8859-1, so it must stay free of curly quotes and long dashes.
const std::string kGerman = article_page(
    "Frühling in München",
    {"In diesem Jahr war der Frühling in München wärmer als üblich, und viele Bürger gingen am Wochenende "
     "spazieren.",
     "Laut den Meteorologen wird die nächste Woche überwiegend sonnig und trocken, mit größeren "
     "Temperaturschwankungen."});

// Holds a pointer to the shared page, so that one text can serve several charsets without a copy.
struct DetectionCase {
    const char* charset;  // ICU's name, to make the bytes
    const std::string* text;
    std::string detected;  // the standard's name; empty: left to windows-1252
};

TEST(CharsetDetection, UndeclaredPagesAreReadInTheirLegacyEncoding) {
    // The expected name can differ from the charset that made the bytes: gb18030 also reads GBK
    // bytes, so the text still comes back whole. The ISO-2022-JP page consists of bytes below 0x80
    // alone and would pass as valid UTF-8, so it cannot be found by looking for high bytes.
    const std::vector<DetectionCase> cases = {
        {"Shift_JIS", &kJapanese, "Shift_JIS"},
        {"EUC-JP", &kJapanese, "EUC-JP"},
        {"ISO-2022-JP", &kJapanese, "ISO-2022-JP"},
        {"GBK", &kSimplifiedChinese, "gb18030"},
        {"Big5", &kTraditionalChinese, "Big5"},
        {"EUC-KR", &kKorean, "EUC-KR"},
        {"KOI8-R", &kRussian, "KOI8-R"},
        {"windows-1251", &kRussian, "windows-1251"},
        {"ISO-8859-5", &kRussian, "ISO-8859-5"},
        {"ISO-8859-7", &kGreek, "ISO-8859-7"},
        {"windows-1256", &kArabic, "windows-1256"},
        // Chromium too takes such pages for windows-1255, which has the same letters.
        {"ISO-8859-8", &kHebrew, "windows-1255"},
        {"windows-1252", &kEnglish, ""},
        {"windows-1252", &kFrench, ""},
        {"windows-1252", &kGerman, ""},
        {"ISO-8859-1", &kGerman, ""},
    };
    for (const DetectionCase& c : cases) {
        // Adds the start of the title, as several rows share a charset. The 40 are bytes, so the
        // excerpt may end inside a character.
        SCOPED_TRACE(std::string(c.charset) + " " + c.text->substr(c.text->find("<title>"), 40));
        const std::string bytes = encoded_in(c.charset, *c.text);
        const auto detected = detected_legacy_encoding(bytes);
        // No guess is compared as an empty string, the way the table writes it.
        EXPECT_EQ(detected ? std::string(*detected) : "", c.detected);
        // The name alone is not enough: this also covers the pages without a guess, which must
        // come back through the windows-1252 fallback.
        EXPECT_EQ(decode_page_text(bytes, "text/html"), *c.text);
    }
}

// A few bytes past ASCII are too little to go by: such pages stay windows-1252.
TEST(CharsetDetection, AlmostAsciiPagesStayWindows1252) {
    // The bytes 93 FA 96 7B are also two kanji in Shift_JIS, yet four bytes are too few to decide
    // on, so they stay four windows-1252 characters. The literal after 0xA0 is split because the
    // digit 5 would otherwise join the hex escape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<p>It\x92s a plain English page about gardens, with one curly apostrophe.</p>",
         "<p>It’s a plain English page about gardens, with one curly apostrophe.</p>"},
        {"<p>Caf\xE9</p>", "<p>Café</p>"},
        {"<p>Total \xA3 20 \xB7 paid \xA9 2020 \xAE all rights</p>",
         "<p>Total £ 20 · paid © 2020 ® all rights</p>"},
        {"<p>\x93\xFA\x96\x7B</p>", "<p>“ú–{</p>"},
        {"<p>Price:\xA0"
         "5 dollars for the whole set of books and a map of the town.</p>",
         "<p>Price:\u00A0"
         "5 dollars for the whole set of books and a map of the town.</p>"},
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(text);
        // Checked apart from the text, so that a wrong guess which happens to decode alike is
        // still noticed.
        EXPECT_FALSE(detected_legacy_encoding(bytes));
        EXPECT_EQ(decode_page_text(bytes, std::nullopt), text);
    }
}

TEST(CharsetDetection, UndeclaredUtf8AndAsciiPagesStayAsTheyAre) {
    // These pages go in as UTF-8 without conversion. The Japanese and Russian ones are full of
    // high bytes, so a detector asked before the UTF-8 check could take them for a legacy
    // encoding.
    for (const std::string* text : {&kEnglish, &kJapanese, &kRussian}) {
        EXPECT_EQ(decode_page_text(*text, "text/html"), *text);
    }
    const std::string ascii =
        article_page("Plain", {"Nothing here but ASCII letters, digits 0-9 and $ signs."});
    // Pure ASCII with no header at all must pass unchanged as well.
    EXPECT_EQ(decode_page_text(ascii, std::nullopt), ascii);
}

}  // namespace
}  // namespace quirevane::common
