/*
 * Parses documents that try to pull a file's text in through an entity, an external DTD or an
 * XInclude, then searches the serialised tree for that text. The files have to exist and the
 * refusing loader has to be installed before the first parse, or a clean result would prove
 * nothing. Loader and error handler both belong to the whole process: the handler is reset at the
 * end, while nothing here takes the loader out again.
 */
#include "engine/xml/xml_loading.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xinclude.h>

#include <string>
#include <vector>

#include "test_files.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The documents below name the paths of the files but not this text, so finding it in the output
// means a file was read.
constexpr std::string_view secret = "QV-SECRET-e41d27a0-stays-on-disk";

// Keeps the XInclude processor's complaints about the refused loads off the test's output.
void ignore_xml_errors(void*, const char*, ...) {}

// Once the loader is installed, even a parse that asks for every outside read (entities
// substituted, the DTD loaded, XIncludes processed) reads nothing of the disk.
TEST(RefuseExternalXmlLoads, NoParseOfTheProcessReadsAFileWhateverItsOptions) {
    testing::ScratchFolder folder;
    const std::string marker = (folder.path() / "marker.txt").string();
    const std::string dtd = (folder.path() / "leak.dtd").string();
    const std::string included = (folder.path() / "included.xml").string();
    testing::write_file(marker, secret);
    // The DTD holds no secret itself but declares an entity that points at the marker, so a leak
    // through it would take two reads: first the DTD, then the marker.
    testing::write_file(dtd, "<!ENTITY leak SYSTEM \"file://" + marker + "\">");
    testing::write_file(included, "<part>" + std::string(secret) + "</part>");
    refuse_external_xml_loads();
    refuse_external_xml_loads();  // a second call changes nothing
    xmlSetGenericErrorFunc(nullptr, ignore_xml_errors);

    const std::vector<std::string> documents = {
        "<!DOCTYPE r [<!ENTITY leak SYSTEM \"file://" + marker + "\">]><r>&leak;</r>",
        "<!DOCTYPE r [<!ENTITY leak SYSTEM \"" + marker + "\">]><r>&leak;</r>",
        "<!DOCTYPE r [<!ENTITY % leak SYSTEM \"file://" + dtd + "\"> %leak;]><r>&leak;</r>",
        "<!DOCTYPE r SYSTEM \"file://" + dtd + "\"><r>&leak;</r>",
        "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + marker +
            "\" parse=\"text\"/></r>",
        "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"file://" + included + "\"/></r>",
    };
    // Without XML_PARSE_NOENT the tree could keep "&leak;" as a reference, and the search would
    // pass without the entity's text ever being wanted.
    constexpr int every_outside_read = XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR |
                                       XML_PARSE_XINCLUDE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    for (const auto& text : documents) {
        xmlDoc* document =
            xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, every_outside_read);
        // A parse that yields no document leaves no text to search, so that input counts as having
        // leaked nothing.
        if (!document) continue;
        xmlXIncludeProcess(document);
        xmlChar* written = nullptr;
        int size = 0;
        xmlDocDumpMemory(document, &written, &size);
        const std::string output = written ? std::string(reinterpret_cast<const char*>(written)) : "";
        xmlFree(written);
        xmlFreeDoc(document);
        EXPECT_THAT(output, Not(HasSubstr(std::string(secret)))) << text;
    }
    // The file is well-formed XML, so a null result comes from the refused load and not from a
    // syntax error.
    EXPECT_EQ(xmlReadFile(included.c_str(), nullptr, XML_PARSE_NOERROR), nullptr);
    xmlSetGenericErrorFunc(nullptr, nullptr);
}

}  // namespace
}  // namespace converter_core
