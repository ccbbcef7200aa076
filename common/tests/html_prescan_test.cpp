/*
 * Feeds small HTML pages, held as raw bytes, to the charset search and to the page decoder, and
 * compares the encoding name, label or decoded text that comes back. Most tests are tables of
 * named cases run by one loop, with the name put in the trace so that a failure says which row
 * broke. Long filler strings and page builders place a declaration before or after byte 1024,
 * because the rules for accepting it differ there. The last table adds the Content-Type header and
 * byte-order marks, and so checks which source wins when several disagree.
 */
#include "common/net/html_prescan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/net/charset_decoding.hpp"

namespace quirevane::common {
namespace {

// `encoding` is the canonical name, not the label as the page writes it: a page saying koi8-r is
// expected to give "KOI8-R".
struct PrescanCase {
    std::string name;
    std::string bytes;
    std::string encoding;  // empty: none found
};

// Enough of a head to push what follows past the first 1024 bytes.
const std::string kLongHead = "<!-- " + std::string(1100, '-') + " -->";
// Here the filler is script text instead of a comment, so a meta after it is found only if the
// search gets through the script to its end tag. Its 1100 filler bytes pass the 1024 mark by
// themselves.
const std::string kLongScript = "<script>var notes = '" + std::string(1100, 'x') + "';</script>";

// Turns "none found" into an empty string so that a table can hold plain strings. An absent result
// and an empty one therefore look the same to these tests.
std::string found(std::optional<std::string_view> encoding) {
    return encoding ? std::string(*encoding) : "";
}

TEST(HtmlPrescan, FindsWhatTheHtmlStandardsPrescanFinds) {
    // Where a row has two declarations they name different encodings, so the result tells which
    // one was taken. An unknown label in one meta (utf-7) lets the search go on to the next meta,
    // but inside a single meta an unknown charset attribute still hides the content attribute, so
    // "bogus" gives nothing. In the last row the p tag is body content, which rules out a
    // declaration that comes late.
    const std::vector<PrescanCase> cases = {
        {"meta charset", "<html><head><meta charset=\"windows-1251\">", "windows-1251"},
        {"unquoted, upper case, label with spaces", "<META CHARSET= ' KOI8-R '>", "KOI8-R"},
        {"slash before the attribute", "<meta/charset=koi8-r>", "KOI8-R"},
        {"http-equiv first", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">",
         "windows-1251"},
        {"content first, quoted label",
         "<meta content=\"text/html;charset='koi8-r'\" http-equiv=content-type>", "KOI8-R"},
        {"content without http-equiv", "<meta content=\"text/html; charset=koi8-r\">", ""},
        {"http-equiv other than content-type", "<meta http-equiv=\"refresh\" content=\"5; charset=koi8-r\">",
         ""},
        {"http-equiv without a charset", "<meta http-equiv=\"content-type\" content=\"text/html\">", ""},
        {"commented-out meta before the real one",
         "<!-- <meta charset=\"koi8-r\"> --><meta charset=\"utf-8\">", "UTF-8"},
        {"shortest comment", "<!--><meta charset=\"koi8-r\">", "KOI8-R"},
        {"unclosed comment", "<!-- <meta charset=\"koi8-r\">", ""},
        {"charset= in a description",
         "<meta name=\"description\" content=\"pages in charset=koi8-r\"><meta charset=\"iso-8859-2\">",
         "ISO-8859-2"},
        {"meta inside another tag's attribute",
         "<link title='<meta charset=koi8-r>'><meta charset=\"iso-8859-2\">", "ISO-8859-2"},
        {"first of a repeated attribute", "<meta charset=\"koi8-r\" charset=\"utf-8\">", "KOI8-R"},
        {"unknown label, then a known one", "<meta charset=\"utf-7\"><meta charset=\"koi8-r\">", "KOI8-R"},
        {"charset attribute over content",
         "<meta charset=\"bogus\" http-equiv=content-type content=\"charset=koi8-r\">", ""},
        {"utf-16 read as utf-8", "<meta charset=\"utf-16le\">", "UTF-8"},
        {"x-user-defined read as windows-1252", "<meta charset=\"x-user-defined\">", "windows-1252"},
        {"tag name that only starts with meta", "<metadata charset=\"koi8-r\">", ""},
        {"processing instruction", "<?xml version=\"1.0\" encoding=\"koi8-r\"?>", ""},
        {"charset in a doctype", "<!DOCTYPE html charset=koi8-r><meta charset=\"iso-8859-2\">", "ISO-8859-2"},
        {"declaration past the first 1024 bytes, after a body tag",
         "<p>" + kLongHead + "<meta charset=\"koi8-r\">", ""},
    };
    for (const PrescanCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(found(declared_page_encoding(c.bytes)), c.encoding);
    }
}

TEST(HtmlPrescan, FindsALateDeclarationOnlyInTheHead) {
    // kLongHead is 5 + 1100 + 4 = 1109 bytes, so a meta after it starts past byte 1024. From there
    // on it counts only while the head is still open, and neither </head> nor a p tag may come
    // before it. Text inside a script or style is not markup, so a meta spelled there gives
    // nothing. The last row is the plain early case for comparison.
    const std::vector<PrescanCase> cases = {
        {"after a long comment", "<html><head>" + kLongHead + "<meta charset=\"koi8-r\">", "KOI8-R"},
        {"after a long script", "<html><head>" + kLongScript + "<meta charset=\"koi8-r\"></head>", "KOI8-R"},
        {"inside a script's text",
         "<head>" + kLongHead + "<script>document.write('<meta charset=koi8-r>')</script>", ""},
        {"inside a style's text", "<head>" + kLongHead + "<style>/* <meta charset=koi8-r> */</style>", ""},
        {"after the head has ended", "<head>" + kLongHead + "</head><body><meta charset=\"koi8-r\">", ""},
        {"after body content", kLongHead + "<p>Hello</p><meta charset=\"koi8-r\">", ""},
        {"at the start", "<meta charset=\"koi8-r\">", "KOI8-R"},
    };
    for (const PrescanCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(found(declared_page_encoding(c.bytes)), c.encoding);
    }
}

// A head of links that ends past the first 1024 bytes, before `rest`.
std::string page_with_long_head(const std::string& rest) {
    // The 30 link lines take 59 or 60 bytes each, 1790 together, so `rest` begins well past byte
    // 1024 whatever it holds.
    std::string page = "<!DOCTYPE html><html><head><title>T</title>\n";
    for (int i = 0; i < 30; ++i)
        page += "<link rel=\"preload\" href=\"/assets/font-" + std::to_string(i) + ".woff2\" as=\"font\">\n";
    return page + rest + "<p>Caf\xE9 cr\xE8me</p></body></html>";
}

// A page of `length` bytes whose <img> ends it, so that a meta right after starts at `length`.
std::string short_head_and_image(std::size_t length) {
    // The start is 64 bytes and the closing quote and bracket are the 2 taken off, so a length of
    // 1014 gets 948 filler letters. `length` must be at least 66, or the unsigned subtraction
    // wraps round to a huge count.
    const std::string start = "<html><head><title>T</title></head><body><img src=\"/p.gif\" alt=\"";
    return start + std::string(length - start.size() - 2, 'a') + "\">";
}

const std::string kMeta = "<meta charset=\"windows-1251\">";
// Names the same encoding as kMeta through http-equiv and content, so swapping one for the other
// must not change whether a late declaration is accepted.
const std::string kPragma = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">";

// What headless Chromium took each of these pages for, served without a charset: the tags it lets
// a late declaration follow, and the text it does not read declarations in.
TEST(HtmlPrescan, TakesADeclarationWhereChromiumTakesIt) {
    // The late rows differ in what stands between the links and the declaration: head elements,
    // plain text and a doctype let it count, while an image, a div, a custom element or a stray
    // end tag does not. For the limit itself the start of the tag decides: the 29-byte kMeta
    // placed at 1014 runs on to 1043 and still counts, while at 1034 it does not. The "inside"
    // rows put koi8-r first and kMeta after it, so KOI8-R means the inner text was read as markup
    // and windows-1251 means it was skipped. Plaintext and an unclosed script swallow the rest of
    // the page.
    const std::vector<PrescanCase> cases = {
        {"late, right after the head's links", page_with_long_head(kMeta), "windows-1251"},
        {"late pragma in the head", page_with_long_head(kPragma), "windows-1251"},
        {"late, after a script", page_with_long_head("<script>var s = 1;</script>" + kMeta), "windows-1251"},
        {"late, after an object", page_with_long_head("<object data=\"/x\"></object>" + kMeta),
         "windows-1251"},
        {"late, after a base and a meta",
         page_with_long_head("<base href=\"/\"><meta name=viewport>" + kMeta), "windows-1251"},
        {"late, after text", page_with_long_head("some words " + kMeta), "windows-1251"},
        {"late, after a processing instruction and a doctype",
         page_with_long_head("<?xml version=\"1.0\"?><!DOCTYPE html><html lang=en><head>" + kMeta),
         "windows-1251"},
        {"late, after a tracking pixel", page_with_long_head("<img src=\"/p.gif\" width=1 height=1>" + kMeta),
         ""},
        {"late pragma after a tracking pixel", page_with_long_head("<img src=\"/p.gif\">" + kPragma), ""},
        {"late, after a div", page_with_long_head("<div id=\"fb-root\"></div>" + kMeta), ""},
        {"late, after an svg sprite", page_with_long_head("<svg><symbol id=\"i\"></symbol></svg>" + kMeta),
         ""},
        {"late, after a skip link", page_with_long_head("<a href=\"#main\">Skip</a>" + kMeta), ""},
        {"late, after a hidden input", page_with_long_head("<input type=hidden name=t value=1>" + kMeta), ""},
        {"late, after a span", page_with_long_head("<span></span>" + kMeta), ""},
        {"late, after a custom element", page_with_long_head("<my-app-shell></my-app-shell>" + kMeta), ""},
        {"late, at the start of the body", page_with_long_head("</head><body>" + kMeta), ""},
        {"late, after an end tag", page_with_long_head("</div>" + kMeta), ""},
        {"late, after a template", page_with_long_head("<template><p>x</p></template>" + kMeta), ""},
        {"late, after a noscript holding a paragraph",
         page_with_long_head("<noscript><p>x</p></noscript>" + kMeta), ""},
        {"early, after a tracking pixel", "<html><body><img src=\"/p.gif\">" + kMeta, "windows-1251"},
        {"starting before byte 1024, after an image", short_head_and_image(1014) + kMeta, "windows-1251"},
        {"starting past byte 1024, after an image", short_head_and_image(1034) + kMeta, ""},
        {"inside a script string", "<script>var s = \"<meta charset=koi8-r>\";</script>" + kMeta,
         "windows-1251"},
        {"charset= in a script", "<script>document.write(\"charset=koi8-r\");</script>" + kMeta,
         "windows-1251"},
        {"inside a style", "<style>/* <meta charset=koi8-r> */</style>" + kMeta, "windows-1251"},
        {"inside a title", "<title><meta charset=koi8-r></title>" + kMeta, "windows-1251"},
        {"inside a textarea", "<TEXTAREA><meta charset=koi8-r></textarea>" + kMeta, "windows-1251"},
        {"inside an xmp, an iframe, a noembed and a noframes",
         "<xmp><meta charset=koi8-r></xmp><iframe><meta charset=koi8-r></iframe><noembed><meta "
         "charset=koi8-r></noembed><noframes><meta charset=koi8-r></noframes>" +
             kMeta,
         "windows-1251"},
        {"inside a noscript", "<noscript><meta charset=koi8-r></noscript>" + kMeta, "KOI8-R"},
        {"inside a template", "<template><meta charset=koi8-r></template>" + kMeta, "KOI8-R"},
        {"inside an svg", "<svg><meta charset=koi8-r></svg>" + kMeta, "KOI8-R"},
        {"after plaintext", "<plaintext>" + kMeta, ""},
        {"after an unclosed script", "<script>var a = 1; " + kMeta, ""},
    };
    for (const PrescanCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(found(declared_page_encoding(c.bytes)), c.encoding);
    }
}

TEST(HtmlPrescan, ExtractsTheCharsetOfAMetaContent) {
    // The label comes back as written, so "utf-8" stays in lower case here. A "charset" with no
    // equals sign after it, as in charsetx, is passed over and the search goes on. An unquoted
    // label ends at a space or semicolon, so "a b" gives "a", and a quote that is never closed
    // gives nothing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"text/html; charset=koi8-r", "koi8-r"},
        {"text/html;charset = \"koi8-r\" ", "koi8-r"},
        {"charset='utf-8'; x", "utf-8"},
        {"text/html; charset=koi8-r;x=y", "koi8-r"},
        {"text/html; charsetx; charset=a b", "a"},
        {"text/html; charset=\"koi8-r", ""},
        {"text/html", ""},
        {"text/html; charset=", ""},
    };
    for (const auto& [content, label] : cases) {
        SCOPED_TRACE(content);
        EXPECT_EQ(found(charset_in_meta_content(content)), label);
    }
}

// `content_type` is empty when the page came without the header, which is not the same as a header
// that names no charset. `text` is the expected result in UTF-8, markup included.
struct OrderCase {
    std::string name;
    std::string bytes;
    std::optional<std::string> content_type;
    std::string text;
};

// "Привет" in windows-1251 reads "рТХЧЕФ" in KOI8-R.
const std::string kCyrillic1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";

TEST(HtmlPrescan, DeclarationsCountInTheOrderBrowsersTakeThem) {
    // The expected text shows which encoding was used: C3 A9 is "é" in UTF-8 but "Г©" in
    // windows-1251, so the last row proves that a late meta beats bytes that look like UTF-8. A
    // byte-order mark wins over the rest and is missing from the result. The UTF-16 rows give
    // their lengths because they hold NULs, and the literal after FF FE is split since the "A"
    // would otherwise be read as another hex digit of the escape.
    const std::vector<OrderCase> cases = {
        {"UTF-8 byte-order mark over the header and the meta", "\xEF\xBB\xBF<meta charset=koi8-r>caf\xC3\xA9",
         "text/html; charset=windows-1251", "<meta charset=koi8-r>café"},
        {"UTF-16 byte-order mark over the header",
         std::string("\xFF\xFE"
                     "A\x00\xE9\x00",
                     6),
         "text/html; charset=koi8-r", "Aé"},
        {"header over the meta", "<meta charset=koi8-r>" + kCyrillic1251, "text/html; charset=windows-1251",
         "<meta charset=koi8-r>Привет"},
        {"meta when the header names no charset", "<meta charset=windows-1251>" + kCyrillic1251, "text/html",
         "<meta charset=windows-1251>Привет"},
        {"meta when the header's label is not one", "<meta charset=windows-1251>" + kCyrillic1251,
         "text/html; charset=utf-7", "<meta charset=windows-1251>Привет"},
        {"header UTF-16 without a mark", std::string("A\x00\xE9\x00", 4), "text/html; charset=utf-16", "Aé"},
        {"late meta decides", "<head>" + kLongHead + "<meta charset=windows-1251></head>" + kCyrillic1251,
         std::nullopt, "<head>" + kLongHead + "<meta charset=windows-1251></head>Привет"},
        {"early meta over a late one",
         "<meta charset=windows-1251>" + kLongHead + "<meta charset=koi8-r>" + kCyrillic1251, std::nullopt,
         "<meta charset=windows-1251>" + kLongHead + "<meta charset=koi8-r>Привет"},
        {"late meta over UTF-8-looking bytes",
         "<head>" + kLongHead + "<meta charset=windows-1251>caf\xC3\xA9", std::nullopt,
         "<head>" + kLongHead + "<meta charset=windows-1251>cafГ©"},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string_view> content_type;
        // The view points into the row's own string, which lives in `cases` for the whole loop. A
        // row without a header leaves it empty, so the decoder is told there was none.
        if (c.content_type) content_type = *c.content_type;
        EXPECT_EQ(decode_page_text(c.bytes, content_type), c.text);
    }
}

}  // namespace
}  // namespace quirevane::common
