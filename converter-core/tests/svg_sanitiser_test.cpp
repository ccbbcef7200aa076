/*
 * Feeds small SVG documents written inline to sanitised_svg and checks the cleaned text or the
 * refusal that comes back. The tables build their pictures on one shared opening tag and look for
 * substrings in the result, so a case can tell what was dropped from what was kept only if its
 * marker words occur nowhere else in the picture. Results expected to be whole documents are
 * parsed again with libxml2 in the two larger tables. Later tests grow their input in loops,
 * because entity and use chains are short to write and enormous once expanded. The tests share
 * constants and helper functions but no changing state, so they can run in any order.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/svg/sanitiser.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Left unclosed on purpose: each case appends its content and the closing tag, and may put a
// DOCTYPE, a byte order mark or an XML declaration in front. Both namespaces are bound here
// because the parser needs the xlink prefix declared and the sanitiser refuses a root outside the
// SVG namespace.
const std::string open_svg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">";

// Well-formedness is judged by libxml2 itself and not by the sanitiser, so a result that merely
// contains the right substrings but is broken XML still fails.
bool parses_as_xml(const std::string& text) {
    // Without the recover option libxml2 returns null for a document that is not well formed,
    // which is what the answer rests on. The network is barred, and messages are silenced because
    // the caller prints the case name and the text itself. The length is an int in this interface,
    // ample for these short strings.
    xmlDoc* document = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool parsed = document != nullptr;
    // xmlFreeDoc accepts null, so the failed parse needs no branch of its own.
    xmlFreeDoc(document);
    return parsed;
}

// One picture and what its cleaning must show. Both checks are plain, case-sensitive substring
// searches over the whole result, the XML declaration and root tag included, so an absent word
// must not be one that the root tag holds.
struct HostileCase {
    std::string name;
    std::string svg;
    std::vector<std::string> absent;  // none of these may be in the result
    std::string kept;                 // and this must stay
};

// Each picture here must be accepted: hostile parts are cut out and the rest is returned, in
// contrast to the refusals tested further down.
TEST(SvgSanitiser, DropsWhatRunsOrReachesOutsideAndKeepsTheDrawing) {
    // Several cases come in pairs that mark a boundary. A correctly spelled foreignObject keeps
    // its html text and loses only the handler and script, while ForeignObject goes with its
    // content. A link to a fragment stays where an https picture goes. A PNG data URL stays, but
    // an SVG one is removed and leaves the image element behind. The link written with a leading
    // blank, mixed case and a tab as a character reference needs three absent strings, since any
    // piece of it could survive on its own.
    const std::vector<HostileCase> cases = {
        {"script",
         open_svg + "<script>steal()</script><rect width=\"1\" height=\"1\"/></svg>",
         {"script", "steal"},
         "<rect"},
        {"prefixed script",
         open_svg + "<s:script xmlns:s=\"http://www.w3.org/2000/svg\">steal()</s:script><rect width=\"1\" "
                    "height=\"1\"/></svg>",
         {"script", "steal"},
         "<rect"},
        {"script in another case",
         open_svg + "<scrIpt>steal()</scrIpt><ForeignObject>html</ForeignObject><rect width=\"1\" "
                    "height=\"1\"/></svg>",
         {"steal", "html"},
         "<rect"},
        {"handler",
         open_svg + "<rect onload=\"steal()\" OnClick=\"steal()\" width=\"2\" height=\"1\"/></svg>",
         {"steal"},
         "width=\"2\""},
        {"javascript link",
         open_svg + "<a xlink:href=\"javascript:steal()\"><text>t</text></a><a href=\" "
                    "JaVa&#x09;script:x\">u</a></svg>",
         {"javascript", "JaVa", "script:"},
         "<text>t</text>"},
        {"link under another prefix",
         open_svg + "<a xmlns:l=\"http://www.w3.org/1999/xlink\" l:href=\"javascript:steal()\">t</a></svg>",
         {"steal"},
         ">t</a>"},
        {"character reference in a link",
         open_svg + "<a href=\"&#106;avascript:steal()\">t</a></svg>",
         {"steal"},
         ">t</a>"},
        {"foreignObject",
         open_svg +
             "<foreignObject width=\"9\" height=\"9\"><div xmlns=\"http://www.w3.org/1999/xhtml\" "
             "onclick=\"steal()\">html<script>steal()</script></div></foreignObject><circle r=\"1\"/></svg>",
         {"steal", "script"},
         "<foreignObject width=\"9\" height=\"9\"><div "
         "xmlns=\"http://www.w3.org/1999/xhtml\">html</div></foreignObject><circle r=\"1\"/>"},
        {"outside picture",
         open_svg + "<image href=\"https://tracker.test/p.png\"/><use xlink:href=\"#a\"/><g id=\"a\"/></svg>",
         {"tracker"},
         "xlink:href=\"#a\""},
        {"outside style",
         open_svg + "<style>@import url(https://x.test/a.css);</style><rect "
                    "style=\"fill:url(https://x.test/f)\" width=\"1\" height=\"1\"/></svg>",
         {"x.test", "<style"},
         "<rect"},
        {"animated link",
         open_svg + "<a><set attributeName=\"xlink:href\" to=\"javascript:steal()\"/>t</a></svg>",
         {"steal", "<set"},
         ">t</a>"},
        {"event handler element",
         open_svg + "<handler type=\"text/ecmascript\">steal()</handler><g/></svg>",
         {"steal"},
         "<g/>"},
        {"javascript: in any attribute",
         open_svg + "<a xlink:data=\"javascript:steal()\"><rect width=\"1\" height=\"1\"/></a></svg>",
         {"steal"},
         "<rect"},
        {"xml:base",
         open_svg + "<g xml:base=\"https://x.test/\"><rect width=\"1\" height=\"1\"/></g></svg>",
         {"x.test"},
         "<rect"},
        {"style sheet instruction and comment",
         "<?xml-stylesheet href=\"https://x.test/s.css\"?><!-- note -->" + open_svg +
             "<rect width=\"1\" height=\"1\"/></svg>",
         {"x.test", "note"},
         "<rect"},
        {"embedded raster picture",
         open_svg + "<image href=\"data:image/png;base64,iVBORw0KGgo=\"/></svg>",
         {},
         "data:image/png;base64,iVBORw0KGgo="},
        {"embedded svg picture",
         open_svg + "<image href=\"data:image/svg+xml,&lt;svg onload=x()&gt;\"/></svg>",
         {"onload", "data:"},
         "<image"},
    };
    for (const auto& c : cases) {
        const auto cleaned = sanitised_svg(c.svg);
        // An assertion and not an expectation, because the lines below dereference the result; a
        // refusal therefore ends the whole table at that case.
        ASSERT_TRUE(cleaned.has_value()) << c.name;
        // The declaration is the sanitiser's own, the same whether or not the input carried one.
        EXPECT_TRUE(cleaned->starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")) << c.name;
        EXPECT_TRUE(parses_as_xml(*cleaned)) << c.name << ": " << *cleaned;
        for (const auto& absent : c.absent) EXPECT_THAT(*cleaned, Not(HasSubstr(absent))) << c.name;
        EXPECT_THAT(*cleaned, HasSubstr(c.kept)) << c.name << ": " << *cleaned;
        // Asked of every case, also of those that do not list it, so a handler cannot slip through
        // by being left out of a row.
        EXPECT_THAT(*cleaned, Not(HasSubstr("onload"))) << c.name;
    }
}

// Nothing of a DOCTYPE reaches the result and no entity is expanded: a picture that refers to an
// entity of its own is refused, unless its DOCTYPE names an outside part, which makes the entity
// merely unknown; then the reference goes and the rest stays.
TEST(SvgSanitiser, KeepsNothingOfADoctypeAndExpandsNoEntity) {
    struct Case {
        std::string name;
        std::string svg;
        std::optional<std::string> kept;  // nothing: the picture is refused
    };
    // Kept as a string ending in its closing bracket: the last case cuts that one character off
    // with substr and goes on with an internal subset, giving a DOCTYPE with both an outside part
    // and an entity of its own.
    const std::string public_doctype =
        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
        "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">";
    // The use of an entity decides, not its declaration: the picture that declares one and never
    // refers to it is kept. Predefined entities and character references are no such use, so the
    // ampersand stays escaped and reference 65 becomes the letter A. In the last case the unknown
    // reference leaves an empty text element and an empty x attribute.
    const std::vector<Case> cases = {
        {"external entity",
         "<!DOCTYPE svg [<!ENTITY secret SYSTEM \"file:///etc/hostname\">]>" + open_svg +
             "<text>&secret;</text></svg>",
         std::nullopt},
        {"internal entity holding a script",
         "<!DOCTYPE svg [<!ENTITY e \"<script>steal()</script>\">]>" + open_svg + "<g>&e;</g></svg>",
         std::nullopt},
        {"internal entity as text",
         "<!DOCTYPE svg [<!ENTITY e \"words\">]>" + open_svg + "<text>&e;</text></svg>", std::nullopt},
        {"namespace from an entity",
         "<!DOCTYPE svg [<!ENTITY ns \"http://www.w3.org/2000/svg\">]><svg xmlns=\"&ns;\"><rect "
         "fill=\"red\"/></svg>",
         std::nullopt},
        {"declared and not used",
         "<!DOCTYPE svg [<!ENTITY e \"words\"><!ELEMENT svg ANY>]>" + open_svg + "<text>t</text></svg>",
         "<text>t</text>"},
        {"public DOCTYPE", public_doctype + open_svg + "<text>&amp;&#65;</text></svg>",
         "<text>&amp;A</text>"},
        {"entity beside a public DOCTYPE",
         public_doctype.substr(0, public_doctype.size() - 1) + " [<!ENTITY e \"words\">]>" + open_svg +
             "<text>&e;</text><text x=\"&e;\">t</text></svg>",
         "<text/><text x=\"\">t</text>"},
    };
    for (const auto& c : cases) {
        const auto cleaned = sanitised_svg(c.svg);
        if (!c.kept) {
            EXPECT_FALSE(cleaned.has_value()) << c.name << ": " << cleaned.value_or("");
            // A refused picture has no text to look at, so the checks below are skipped.
            continue;
        }
        ASSERT_TRUE(cleaned.has_value()) << c.name;
        EXPECT_THAT(*cleaned, HasSubstr(*c.kept)) << c.name << ": " << *cleaned;
        EXPECT_TRUE(parses_as_xml(*cleaned)) << c.name << ": " << *cleaned;
        // The word "words" is the value given to the harmless entities, so finding it would mean
        // an expansion. The last string names the DTD's path and not just the host, because the
        // SVG namespace on the same host rightly stays in the result.
        for (const char* absent : {"DOCTYPE", "ENTITY", "ELEMENT", "words", "w3.org/Graphics"})
            EXPECT_THAT(*cleaned, Not(HasSubstr(absent))) << c.name << ": " << *cleaned;
    }
}

// XML allows a declaration only at the very start of a document, so blanks before it would make a
// strict parser refuse the picture.
TEST(SvgSanitiser, PassesOverBlanksBeforeTheFirstMarkup) {
    // The starts combine a UTF-8 byte order mark, blanks and a declaration, each also missing in
    // some row.
    for (const char* start : {"\xEF\xBB\xBF \r\n\t<?xml version=\"1.0\"?>", " \n<?xml version=\"1.0\"?>",
                              "\xEF\xBB\xBF<?xml version=\"1.0\"?>", "\xEF\xBB\xBF\n\n", "\n"}) {
        const auto cleaned = sanitised_svg(std::string(start) + open_svg + "<rect/></svg>");
        ASSERT_TRUE(cleaned.has_value()) << start;
        // The root must follow the new declaration directly, which shows that the mark, the blanks
        // and the old declaration are all gone and not doubled.
        EXPECT_TRUE(cleaned->starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg")) << *cleaned;
    }
}

// Refusal covers input that parses but is not an SVG document, such as a root without the
// namespace or an SVG nested in another element, as well as empty, unclosed and binary input.
TEST(SvgSanitiser, RefusesWhatIsNotAWellFormedSvgDocument) {
    const std::vector<std::string> refused = {
        "",
        "<svg>",                                                                           // not closed
        "<svg><rect/></svg>",                                                              // no SVG namespace
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><a x:href=\"javascript:y()\"/></svg>",  // unbound prefix
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"/>",                                  // another root
        "<p>text <svg xmlns=\"http://www.w3.org/2000/svg\"/></p>",  // an SVG inside something else
        "\x89PNG\r\n\x1A\n",
    };
    for (const auto& text : refused) EXPECT_FALSE(sanitised_svg(text).has_value()) << text;
}

// Each entity refers ten times to the one before, starting from 1000 letters: a1 stands for 10,000
// and a9 for 1000 times ten to the ninth, a million million letters, from about 1.5 KB of input.
TEST(SvgSanitiser, RefusesEntitiesThatMultiplyTheText) {
    std::string entities = "<!DOCTYPE svg [<!ENTITY a0 \"" + std::string(1000, 'x') + "\">";
    for (int i = 1; i <= 9; ++i) {
        entities += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) entities += "&a" + std::to_string(i - 1) + ";";
        entities += "\">";
    }
    entities += "]>";
    // The reference is tried both as text and inside an attribute value, since a parser treats the
    // two places differently and a guard on one need not cover the other.
    EXPECT_FALSE(sanitised_svg(entities + open_svg + "<text>&a9;</text></svg>").has_value());
    EXPECT_FALSE(sanitised_svg(entities + open_svg + "<text x=\"&a9;\"/></svg>").has_value());
}

// The single Latin-1 byte E9 must come out as the two UTF-8 bytes C3 A9, matching the declaration
// the sanitiser writes. The escaped ampersand and angle brackets must still be escaped, or the
// word tea would turn into an element.
TEST(SvgSanitiser, KeepsTextInItsEncodingAsUtf8) {
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + open_svg +
                               "<text>caf\xE9 &amp; &lt;tea&gt;</text></svg>";
    const auto cleaned = sanitised_svg(latin1);
    ASSERT_TRUE(cleaned.has_value());
    EXPECT_THAT(*cleaned, HasSubstr("<text>caf\xC3\xA9 &amp; &lt;tea&gt;</text>"));
}

// Symbols "s0" to "s<depth>", each after the first using the one before twice through
// `attribute`, referred to as `fragment` followed by the number; the picture shows the last.
std::string use_chain(int depth, const std::string& attribute = "href", const std::string& fragment = "#s") {
    // The text grows by one symbol per level while the drawing doubles: following the last use
    // down to s0 passes 2 to the power depth + 1, less 1, uses. That is 511 for depth 8 and
    // 2,097,151 for depth 20.
    std::string symbols = "<symbol id=\"s0\"><rect width=\"1\" height=\"1\"/></symbol>";
    for (int i = 1; i <= depth; ++i) {
        const std::string use = fmt::format("<use {}=\"{}{}\"/>", attribute, fragment, i - 1);
        symbols += fmt::format("<symbol id=\"s{}\">{}{}</symbol>", i, use, use);
    }
    // The use that shows the chain is written with a plain href and fragment whatever the
    // parameters say; these vary only the links between symbols.
    return open_svg + "<defs>" + symbols + fmt::format("</defs><use href=\"#s{}\"/></svg>", depth);
}

// Every use shows the same empty group, so the number of uses is the number counted, which lets
// the cases hit the bound exactly and pass it by one.
std::string uses_of_one_group(std::size_t uses) {
    std::string svg = open_svg + "<defs><g id=\"p\"/></defs>";
    for (std::size_t i = 0; i < uses; ++i) svg += "<use href=\"#p\"/>";
    return svg + "</svg>";
}

// What the <use> elements of a picture instantiate is counted through every chain; a picture past
// the bound, or one whose <use> shows itself again, is refused with the reason.
TEST(SvgSanitiser, RefusesPicturesWhoseUseElementsDrawPastTheBound) {
    // Built from the sanitiser's own constant, so a changed bound moves the expected message and
    // the boundary cases together.
    const std::string over =
        fmt::format("SVG picture draws more than {} elements through <use>", max_svg_use_instances);
    const std::string cycle = "SVG picture has a <use> that shows itself";
    struct Case {
        std::string name;
        std::string svg;
        std::optional<std::string> refusal;  // nothing: the picture is kept
    };
    // In the percent-encoded chain, %73 is the letter s, so a link such as #%7319 must be followed
    // to s19. One case strips the opening tag from a finished chain to put a use ahead of the
    // symbols it shows, so counting cannot depend on document order. A use with a missing target
    // or no href shows nothing and is kept.
    const std::vector<Case> cases = {
        {"chain of 31 symbols each using the one before twice", use_chain(30), over},
        {"the chain through xlink:href", use_chain(20, "xlink:href"), over},
        {"the chain through percent-encoded fragments", use_chain(20, "href", "#%73"), over},
        {"the chain shown before its symbols",
         open_svg + "<use href=\"#s20\"/>" + use_chain(20).substr(open_svg.size()), over},
        {"a short chain", use_chain(8), std::nullopt},
        {"uses up to the bound", uses_of_one_group(max_svg_use_instances), std::nullopt},
        {"one use past the bound", uses_of_one_group(max_svg_use_instances + 1), over},
        {"a use that shows itself", open_svg + "<use id=\"u\" href=\"#u\"/></svg>", cycle},
        {"a use that shows its own group", open_svg + "<g id=\"g\"><rect/><use href=\" #g \"/></g></svg>",
         cycle},
        {"symbols that use each other",
         open_svg +
             "<symbol id=\"a\"><use href=\"#b\"/></symbol><symbol id=\"b\"><use xlink:href=\"#a\"/></symbol>"
             "<use href=\"#a\"/></svg>",
         cycle},
        {"a use of nothing", open_svg + "<use href=\"#gone\"/><use/></svg>", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto cleaned = sanitised_svg(c.svg);
        if (c.refusal) {
            // The error may be read only when there is no value, so a picture wrongly accepted has
            // to stop the test here.
            ASSERT_FALSE(cleaned.has_value()) << c.name;
            EXPECT_EQ(cleaned.error(), *c.refusal) << c.name;
        } else {
            EXPECT_TRUE(cleaned.has_value()) << c.name << ": " << (cleaned ? std::string() : cleaned.error());
        }
    }
}

}  // namespace
}  // namespace converter_core
