#include "engine/svg/foreign_objects.hpp"

#include <libxml/parser.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/ascii_text.hpp"
#include "engine/html/xhtml_fixes.hpp"
#include "engine/svg/drawn_names.hpp"
#include "engine/svg/label_markup.hpp"
#include "engine/svg/outside_references.hpp"
#include "engine/svg/text.hpp"
#include "engine/xml/xml_handles.hpp"
#include "engine/xml/xml_loading.hpp"

namespace converter_core {
namespace {

// Attributes that name an address a reader loads or follows.
constexpr std::array<std::string_view, 12> address_attributes = {"action", "background", "cite",   "codebase",
                                                                 "data",   "formaction", "href",   "longdesc",
                                                                 "poster", "src",        "srcset", "usemap"};

// Elements that show or load what lies elsewhere, with what they hold.
constexpr std::array<std::string_view, 8> outside_elements = {"audio",  "base",  "link",  "picture",
                                                              "source", "track", "video", "template"};

// Paint effects readers draw over text and boxes, with or without a vendor prefix.
bool is_reader_only_effect(std::string_view property) {
    for (std::string_view prefix : {"-webkit-", "-moz-", "-ms-", "-o-"}) {
        if (property.starts_with(prefix)) {
            property.remove_prefix(prefix.size());
            break;
        }
    }
    for (std::string_view family : {"animation", "transition", "mask"}) {
        if (property == family || (property.starts_with(family) && property[family.size()] == '-'))
            return true;
    }
    return property == "filter" || property == "backdrop-filter" || property == "box-shadow" ||
           property == "text-shadow" || property == "mix-blend-mode";
}

bool is_kept_property(std::string_view property) {
    return !is_reader_only_effect(property);
}

// clang-format off
// Sorted, for a binary search.
constexpr std::string_view label_properties[] = {
    "align-content", "align-items", "align-self", "background", "background-color", "border", "border-bottom",
    "border-color", "border-left", "border-radius", "border-right", "border-style", "border-top",
    "border-width", "box-sizing", "display", "flex", "flex-basis", "flex-direction", "flex-grow", "flex-shrink",
    "flex-wrap", "gap", "justify-content", "line-height", "margin", "margin-bottom", "margin-left",
    "margin-right", "margin-top", "max-height", "max-width", "min-height", "min-width", "overflow-wrap",
    "padding", "padding-bottom", "padding-left", "padding-right", "padding-top", "table-layout", "text-align",
    "text-overflow", "text-transform", "vertical-align", "word-break", "word-wrap"};
// clang-format on
static_assert(std::ranges::is_sorted(label_properties));

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// HTML's void elements, which XML writes as "<br/>" and the HTML parser reads so.
constexpr std::array<std::string_view, 13> void_elements = {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"};

// Gives every empty element but a void one an empty text, so that XML writes it "<span></span>":
// the HTML parser reads "<span/>" as a start tag that takes in what follows.
void open_empty_elements(xmlNode* parent) {
    for (xmlNode* child = parent->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (child->children)
            open_empty_elements(child);
        else if (!is_one_of(void_elements, quirevane::common::lower_ascii(xml_view(child->name))))
            xmlAddChild(child, xmlNewDocText(child->doc, BAD_CAST ""));
    }
}

// The content written as text the chapter's sanitising reads.
std::string written_as_html(xmlNode* foreign_object) {
    open_empty_elements(foreign_object);
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
    if (!buffer) return {};
    for (xmlNode* child = foreign_object->children; child; child = child->next)
        xmlNodeDump(buffer.get(), foreign_object->doc, child, 0, 0);
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                       static_cast<std::size_t>(xmlBufferLength(buffer.get())));
}

void replace_text(xmlNode* element, const std::string& text) {
    while (xmlNode* child = element->children) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
    }
    xmlAddChild(element, xmlNewDocTextLen(element->doc, BAD_CAST text.data(), static_cast<int>(text.size())));
}

// Takes out of an XHTML element its references out of the picture and the effects only readers
// paint; false when the element itself goes.
bool keeps_inside_the_picture(xmlNode* element) {
    const std::string name = quirevane::common::lower_ascii(xml_view(element->name));
    if (is_one_of(outside_elements, name)) return false;
    if (name == "style") {
        const std::string sheet = xml_text_of(element);
        if (loads_from_outside(sheet)) return false;
        const std::string kept = with_only_declarations_of(sheet, is_kept_property);
        if (kept != sheet) replace_text(element, kept);
        return true;
    }
    std::vector<xmlAttr*> removed;
    for (xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        const std::string local = quirevane::common::lower_ascii(xml_view(attribute->name));
        const std::string value = xml_text_of(attribute);
        if ((is_one_of(address_attributes, local) && !is_allowed_reference(name, value)) ||
            loads_from_outside(value)) {
            removed.push_back(attribute);
        } else if (local == "style") {
            const std::string kept = with_only_declarations_of(value, is_kept_property);
            if (kept != value) xmlSetProp(element, attribute->name, BAD_CAST kept.c_str());
        }
    }
    for (xmlAttr* attribute : removed) xmlRemoveProp(attribute);
    // A picture whose address went shows nothing, and XHTML wants one.
    return !(name == "img" && !xmlHasProp(element, BAD_CAST "src"));
}

// Cleans the XHTML below `parent`: the elements of other namespaces than XHTML are SVG or
// MathML the chapter's parser placed; an SVG drawing goes to `clean_svg`.
void clean_xhtml_children(xmlNode* parent, const std::function<void(xmlNode*)>& clean_svg) {
    for (xmlNode* child = parent->children; child;) {
        xmlNode* next = child->next;
        if (child->type == XML_ELEMENT_NODE) {
            const std::string_view name_space = child->ns ? xml_view(child->ns->href) : "";
            if (name_space == svg_namespace) {
                clean_svg(child);
            } else if (name_space != xhtml_namespace || !keeps_inside_the_picture(child)) {
                xmlUnlinkNode(child);
                xmlFreeNode(child);
            } else {
                clean_xhtml_children(child, clean_svg);
            }
        }
        child = next;
    }
}

}  // namespace

bool is_foreign_object(const xmlNode* element) {
    return element->type == XML_ELEMENT_NODE && xml_view(element->name) == "foreignObject" && element->ns &&
           xml_view(element->ns->href) == svg_namespace;
}

bool holds_foreign_object(const xmlDoc* picture) {
    const xmlNode* root = xmlDocGetRootElement(picture);
    for (const xmlNode* node = root; node; node = next_xml_element(node, root)) {
        if (is_foreign_object(node)) return true;
    }
    return false;
}

bool is_kept_in_labelled_sheet(std::string_view property) {
    return is_drawn_property(property) || std::ranges::binary_search(label_properties, property);
}

void sanitise_foreign_object_content(xmlNode* foreign_object,
                                     const std::function<void(xmlNode*)>& clean_svg) {
    for (const char* side : {"width", "height"}) {
        if (!xmlHasNsProp(foreign_object, BAD_CAST side, nullptr))
            xmlSetProp(foreign_object, BAD_CAST side, BAD_CAST "0");
    }
    const std::string html = written_as_html(foreign_object);
    while (xmlNode* child = foreign_object->children) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
    }
    const std::string content = "<body xmlns=\"" + std::string(xhtml_namespace) + "\">" +
                                strip_invalid_xml_chars(fix_xhtml(html)) + "</body>";
    if (content.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return;
    refuse_external_xml_loads();
    constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    const XmlDocument parsed(
        xmlReadMemory(content.data(), static_cast<int>(content.size()), nullptr, nullptr, options));
    xmlNode* body = parsed ? xmlDocGetRootElement(parsed.get()) : nullptr;
    if (!body) return;
    clean_xhtml_children(body, clean_svg);
    make_label_markup_valid(body);
    // Each copy declares the namespaces it uses on itself, as the picture declares none of them.
    for (xmlNode* child = body->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE && child->type != XML_TEXT_NODE) continue;
        if (xmlNode* copy = xmlDocCopyNode(child, foreign_object->doc, 1)) xmlAddChild(foreign_object, copy);
    }
}

}  // namespace converter_core
