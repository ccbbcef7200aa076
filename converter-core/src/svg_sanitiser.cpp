/*
 * Parses the text as an HTML fragment, takes its first svg element, edits that tree in place and
 * writes it out as XHTML under an XML declaration. During the walk is_dropped decides first
 * whether a node goes; an element that stays then has its attributes cut by clean_attributes. Both
 * use the same tests for link names and for style text that loads something.
 */
#include "svg_sanitiser.hpp"

#include <array>

#include "ascii_text.hpp"
#include "dom/dom.hpp"
#include "dom/serializer.hpp"

namespace converter_core {
namespace {

using dom::Node;

constexpr std::array<std::string_view, 6> kDroppedElements = {"script", "foreignObject", "iframe",
                                                              "object", "embed",         "handler"};

bool is_link_attribute(std::string_view name) {
    return name == "href" || name == "xlink:href" || name == "src";
}

// Only a reference to a fragment of the same picture stays inside it.
bool is_internal_reference(std::string_view value) {
    // Leading white space is skipped, so " #a" is internal; an empty or blank value is not, and
    // its attribute goes.
    const auto start = value.find_first_not_of(" \t\n\r\f");
    return start != std::string_view::npos && value[start] == '#';
}

// A style that loads something: url() pointing elsewhere, or an import.
bool loads_from_outside(std::string_view style) {
    const std::string lowered = lower_ascii(style);
    if (lowered.find("@import") != std::string::npos || lowered.find("expression(") != std::string::npos)
        return true;
    // Each url( is looked at, since one pointing inside may be followed by one pointing elsewhere.
    for (auto at = lowered.find("url("); at != std::string::npos; at = lowered.find("url(", at + 4)) {
        auto inside = std::string_view(lowered).substr(at + 4);
        // For "url( '#a')" this leaves "#a')", which stays. The min keeps the cut within the view
        // when nothing but spaces and quotes follows; the empty rest then counts as outside.
        inside.remove_prefix(std::min(inside.find_first_not_of(" \t\n\r\f\"'"), inside.size()));
        if (!inside.starts_with("#")) return true;
    }
    return false;
}

bool is_dropped(const Node& node) {
    if (!node.is_element()) return node.kind() == dom::NodeKind::Comment;
    for (std::string_view name : kDroppedElements) {
        if (node.tag() == name) return true;
    }
    if (node.tag() == "style") return loads_from_outside(node.text_content());
    // An animation could turn a link into javascript: after the picture is checked.
    if (node.tag() == "set" || node.tag().starts_with("animate")) {
        const std::string target(node.attribute_or_empty("attributeName"));
        return is_link_attribute(target) || lower_ascii(target).starts_with("on");
    }
    return false;
}

void clean_attributes(Node& element) {
    // Names are gathered first, so that the attribute list does not change while the loop reads
    // it.
    std::vector<std::string> removed;
    for (const auto& attribute : element.attributes()) {
        const std::string lowered = lower_ascii(attribute.name);
        if (lowered.starts_with("on") ||
            (is_link_attribute(lowered) && !is_internal_reference(attribute.value)) ||
            loads_from_outside(attribute.value)) {
            removed.push_back(attribute.name);
        }
    }
    for (const auto& name : removed) element.remove_attribute(name);
}

}  // namespace

std::optional<std::string> sanitised_svg(std::string_view svg_text) {
    dom::Document document = dom::Document::parse_fragment(svg_text);
    Node* svg = document.root()->find_first("svg");
    if (!svg || svg->name_space() != dom::Namespace::Svg) return std::nullopt;
    svg->walk([](Node& node) {
        if (is_dropped(node)) return dom::WalkAction::Remove;
        if (node.is_element()) clean_attributes(node);
        return dom::WalkAction::Continue;
    });
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + dom::to_xhtml(*svg) + "\n";
}

}  // namespace converter_core
