/*
 * Settles the conditional attributes of SVG elements ahead of drawing, changing the tree in place.
 * shown_by_its_conditions judges one element and strips the conditions that hold;
 * keep_branches_readers_pick applies it to the children of a switch and frees those that lose.
 */
#include "engine/svg/conditional_branches.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "engine/svg/text.hpp"
#include "engine/xml/xml_handles.hpp"

namespace converter_core {
namespace {

// The extensions readers hold: the languages they show inside a <foreignObject>.
constexpr std::array<std::string_view, 3> held_extensions = {
    "http://www.w3.org/1999/xhtml", "http://www.w3.org/1998/Math/MathML", "http://www.idpf.org/2007/ops"};

bool is_svg_element(const xmlNode* node) {
    return node->type == XML_ELEMENT_NODE && node->ns && xml_view(node->ns->href) == svg_namespace;
}

// Whether a requiredExtensions value holds: a list of the extensions readers hold, at least one.
bool extensions_held(std::string_view list) {
    // `any` makes an empty or blank list fail; a single unknown entry fails the whole list at
    // once.
    bool any = false;
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t start = list.find_first_not_of(" \t\n\r\f", at);
        if (start == std::string_view::npos) break;
        const std::size_t end = std::min(list.find_first_of(" \t\n\r\f", start), list.size());
        const std::string_view extension = list.substr(start, end - start);
        if (std::find(held_extensions.begin(), held_extensions.end(), extension) == held_extensions.end())
            return false;
        any = true;
        at = end;
    }
    return any;
}

}  // namespace

bool shown_by_its_conditions(xmlNode* element) {
    if (xmlAttr* extensions = xmlHasNsProp(element, BAD_CAST "requiredExtensions", nullptr)) {
        // On failure the element keeps its attributes, so only an element that may be shown is
        // changed.
        if (!extensions_held(xml_text_of(extensions))) return false;
        xmlRemoveProp(extensions);
    }
    if (xmlAttr* features = xmlHasNsProp(element, BAD_CAST "requiredFeatures", nullptr))
        xmlRemoveProp(features);
    return true;
}

void keep_branches_readers_pick(xmlNode* switch_element) {
    bool picked = false;
    for (xmlNode* child = switch_element->children; child;) {
        // Read before the child may be freed below.
        xmlNode* next = child->next;
        if (child->type == XML_ELEMENT_NODE) {
            const bool kept = !picked && is_svg_element(child) && shown_by_its_conditions(child);
            // A child with systemLanguage stays without ending the choice, as another reader may
            // need a later one. Of a German-only group, a plain group and a second plain group,
            // the first two stay. Text and comments between them are left alone.
            if (kept && !xmlHasNsProp(child, BAD_CAST "systemLanguage", nullptr)) picked = true;
            if (!kept) {
                xmlUnlinkNode(child);
                xmlFreeNode(child);
            }
        }
        child = next;
    }
}

}  // namespace converter_core
