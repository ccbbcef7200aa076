/*
 * Rewrites an SVG text through a libxml2 tree: a cheap text search comes first, then a parse, a
 * walk that gathers the shadow elements, and a replacement of each by a chain of five primitives
 * placed where it stood. The chain relies on document order, since a primitive that names no input
 * takes the result of the one before it. Whenever nothing is replaced or a step fails, the caller
 * gets its own text back.
 */
#include "engine/svg/drop_shadows.hpp"

#include <fmt/format.h>
#include <libxml/parser.h>

#include <limits>
#include <vector>

#include "common/ascii_text.hpp"
#include "engine/xml/xml_handles.hpp"
#include "engine/xml/xml_loading.hpp"

namespace converter_core {
namespace {

std::string attribute_or(const xmlNode* element, const char* name, std::string_view fallback) {
    const XmlText value(xmlGetNoNsProp(element, BAD_CAST name));
    return value ? std::string(xml_view(value.get())) : std::string(fallback);
}

// Inserts just before the shadow, so successive calls come out in call order, and the shadow must
// stay in the tree until the last call.
xmlNode* primitive(xmlNode* shadow, const char* name,
                   const std::vector<std::pair<const char*, std::string>>& attributes) {
    xmlNode* element = xmlNewDocNode(shadow->doc, shadow->ns, BAD_CAST name, nullptr);
    for (const auto& [attribute, value] : attributes) {
        // An empty value counts as absent, which leaves the primitive its default or inherited
        // value.
        if (!value.empty()) xmlSetProp(element, BAD_CAST attribute, BAD_CAST value.c_str());
    }
    xmlAddPrevSibling(shadow, element);
    return element;
}

// The shadow is the input's alpha blurred, moved and filled with the flood colour, under the
// input; the last primitive takes the shadow's result name and subregion.
void spell_out(xmlNode* shadow, std::size_t number) {
    const std::string input = attribute_or(shadow, "in", "");
    const std::string blurred = fmt::format("quirevane-drop-shadow-{}", number);
    primitive(shadow, "feGaussianBlur",
              {{"in", input}, {"stdDeviation", attribute_or(shadow, "stdDeviation", "2")}});
    // The fallbacks of 2 have to be written out, as feOffset's own default is 0: a shadow with
    // only dx="4" moves by 4 and 2.
    primitive(shadow, "feOffset",
              {{"dx", attribute_or(shadow, "dx", "2")},
               {"dy", attribute_or(shadow, "dy", "2")},
               {"result", blurred}});
    // The style is copied too, as it may set the flood's colour or opacity.
    primitive(shadow, "feFlood",
              {{"flood-color", attribute_or(shadow, "flood-color", "")},
               {"flood-opacity", attribute_or(shadow, "flood-opacity", "")},
               {"style", attribute_or(shadow, "style", "")}});
    // Multiplies the flood by the blur's alpha: opacity 0.5 over alpha 0.4 gives 0.2.
    primitive(shadow, "feComposite", {{"in2", blurred}, {"operator", "in"}});
    xmlNode* merge = primitive(shadow, "feMerge",
                               {{"result", attribute_or(shadow, "result", "")},
                                {"x", attribute_or(shadow, "x", "")},
                                {"y", attribute_or(shadow, "y", "")},
                                {"width", attribute_or(shadow, "width", "")},
                                {"height", attribute_or(shadow, "height", "")}});
    xmlNewChild(merge, shadow->ns, BAD_CAST "feMergeNode", nullptr);
    xmlNode* source = xmlNewChild(merge, shadow->ns, BAD_CAST "feMergeNode", nullptr);
    if (!input.empty()) xmlSetProp(source, BAD_CAST "in", BAD_CAST input.c_str());
    // Only now, as the calls above read its attributes, document and namespace.
    xmlUnlinkNode(shadow);
    xmlFreeNode(shadow);
}

// Only collects, because replacing a node during the walk would free the one it goes on from.
void drop_shadows_below(xmlNode* root, std::vector<xmlNode*>& found) {
    for (xmlNode* node = root; node;) {
        // An HTML parser that predates the element gives its name in lower case.
        if (node->type == XML_ELEMENT_NODE &&
            quirevane::common::lower_ascii(xml_view(node->name)) == "fedropshadow")
            found.push_back(node);
        if (node->children) {
            node = node->children;
            continue;
        }
        while (node != root && !node->next) node = node->parent;
        node = node == root ? nullptr : node->next;
    }
}

}  // namespace

std::string with_drop_shadows_spelt_out(std::string_view sanitised_svg) {
    // A picture without one, as nearly all are, is not parsed again.
    if (sanitised_svg.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        quirevane::common::lower_ascii(sanitised_svg).find("fedropshadow") == std::string::npos)
        return std::string(sanitised_svg);
    refuse_external_xml_loads();
    constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    const XmlDocument document(xmlReadMemory(sanitised_svg.data(), static_cast<int>(sanitised_svg.size()),
                                             nullptr, nullptr, options));
    xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    std::vector<xmlNode*> shadows;
    if (root) drop_shadows_below(root, shadows);
    // The name may have stood only in text or a comment.
    if (shadows.empty()) return std::string(sanitised_svg);
    // Numbers start at 1 and differ for each shadow, so that two in one filter don't share a
    // result name.
    for (std::size_t i = 0; i < shadows.size(); ++i) spell_out(shadows[i], i + 1);
    return written_xml(document.get()).value_or(std::string(sanitised_svg));
}

}  // namespace converter_core
