#include "engine/svg_sanitiser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <optional>
#include <string>
#include <vector>

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string open_svg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">";

bool parses_as_xml(const std::string& text) {
    xmlDoc* document = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool parsed = document != nullptr;
    xmlFreeDoc(document);
    return parsed;
}

struct HostileCase {
    std::string name;
    std::string svg;
    std::vector<std::string> absent;  // none of these may be in the result
    std::string kept;                 // and this must stay
};

TEST(SvgSanitiser, DropsWhatRunsOrReachesOutsideAndKeepsTheDrawing) {
    const std::vector<HostileCase> cases = {
        {"script",
         open_svg + "<script>steal()</script><rect width=\"1\"/></svg>",
         {"script", "steal"},
         "<rect"},
        {"prefixed script",
         open_svg + "<s:script xmlns:s=\"http://www.w3.org/2000/svg\">steal()</s:script><rect/></svg>",
         {"script", "steal"},
         "<rect"},
        {"script in another case",
         open_svg + "<scrIpt>steal()</scrIpt><ForeignObject>html</ForeignObject><rect/></svg>",
         {"steal", "html"},
         "<rect"},
        {"handler",
         open_svg + "<rect onload=\"steal()\" OnClick=\"steal()\" width=\"2\"/></svg>",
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
         open_svg + "<foreignObject><div "
                    "xmlns=\"http://www.w3.org/1999/xhtml\">html</div></foreignObject><circle/></svg>",
         {"foreignObject", "html"},
         "<circle"},
        {"outside picture",
         open_svg + "<image href=\"https://tracker.test/p.png\"/><use xlink:href=\"#a\"/></svg>",
         {"tracker"},
         "xlink:href=\"#a\""},
        {"outside style",
         open_svg + "<style>@import url(https://x.test/a.css);</style><rect "
                    "style=\"fill:url(https://x.test/f)\"/></svg>",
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
         open_svg + "<a xlink:data=\"javascript:steal()\"><rect/></a></svg>",
         {"steal"},
         "<rect"},
        {"xml:base", open_svg + "<g xml:base=\"https://x.test/\"><rect/></g></svg>", {"x.test"}, "<rect"},
        {"style sheet instruction and comment",
         "<?xml-stylesheet href=\"https://x.test/s.css\"?><!-- note -->" + open_svg + "<rect/></svg>",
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
        ASSERT_TRUE(cleaned.has_value()) << c.name;
        EXPECT_TRUE(cleaned->starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")) << c.name;
        EXPECT_TRUE(parses_as_xml(*cleaned)) << c.name << ": " << *cleaned;
        for (const auto& absent : c.absent) EXPECT_THAT(*cleaned, Not(HasSubstr(absent))) << c.name;
        EXPECT_THAT(*cleaned, HasSubstr(c.kept)) << c.name << ": " << *cleaned;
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
    const std::string public_doctype =
        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
        "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">";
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
            EXPECT_EQ(cleaned, std::nullopt) << c.name << ": " << cleaned.value_or("");
            continue;
        }
        ASSERT_TRUE(cleaned.has_value()) << c.name;
        EXPECT_THAT(*cleaned, HasSubstr(*c.kept)) << c.name << ": " << *cleaned;
        EXPECT_TRUE(parses_as_xml(*cleaned)) << c.name << ": " << *cleaned;
        for (const char* absent : {"DOCTYPE", "ENTITY", "ELEMENT", "words", "w3.org/Graphics"})
            EXPECT_THAT(*cleaned, Not(HasSubstr(absent))) << c.name << ": " << *cleaned;
    }
}

TEST(SvgSanitiser, PassesOverBlanksBeforeTheFirstMarkup) {
    for (const char* start : {"\xEF\xBB\xBF \r\n\t<?xml version=\"1.0\"?>", " \n<?xml version=\"1.0\"?>",
                              "\xEF\xBB\xBF<?xml version=\"1.0\"?>", "\xEF\xBB\xBF\n\n", "\n"}) {
        const auto cleaned = sanitised_svg(std::string(start) + open_svg + "<rect/></svg>");
        ASSERT_TRUE(cleaned.has_value()) << start;
        EXPECT_TRUE(cleaned->starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg")) << *cleaned;
    }
}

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
    for (const auto& text : refused) EXPECT_EQ(sanitised_svg(text), std::nullopt) << text;
}

TEST(SvgSanitiser, RefusesEntitiesThatMultiplyTheText) {
    std::string entities = "<!DOCTYPE svg [<!ENTITY a0 \"" + std::string(1000, 'x') + "\">";
    for (int i = 1; i <= 9; ++i) {
        entities += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) entities += "&a" + std::to_string(i - 1) + ";";
        entities += "\">";
    }
    entities += "]>";
    EXPECT_EQ(sanitised_svg(entities + open_svg + "<text>&a9;</text></svg>"), std::nullopt);
    EXPECT_EQ(sanitised_svg(entities + open_svg + "<text x=\"&a9;\"/></svg>"), std::nullopt);
}

TEST(SvgSanitiser, KeepsTextInItsEncodingAsUtf8) {
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + open_svg +
                               "<text>caf\xE9 &amp; &lt;tea&gt;</text></svg>";
    const auto cleaned = sanitised_svg(latin1);
    ASSERT_TRUE(cleaned.has_value());
    EXPECT_THAT(*cleaned, HasSubstr("<text>caf\xC3\xA9 &amp; &lt;tea&gt;</text>"));
}

}  // namespace
}  // namespace converter_core
