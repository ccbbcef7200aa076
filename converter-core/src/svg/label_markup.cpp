#include "engine/svg/label_markup.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "common/ascii_text.hpp"
#include "engine/xml/xml_handles.hpp"

namespace converter_core {
namespace {

using quirevane::common::lower_ascii;
using quirevane::common::trim_html_space;

// Elements that are flow content only: none may stand where only phrasing content may.
constexpr std::array<std::string_view, 26> block_elements = {
    "address", "article", "aside", "blockquote", "details", "dialog", "div",     "dl",   "fieldset",
    "figure",  "footer",  "form",  "h1",         "h2",      "h3",     "h4",      "h5",   "h6",
    "header",  "hr",      "main",  "nav",        "ol",      "p",      "section", "table"};

// The font sizes of <font size="1"> to "7", as browsers map them.
constexpr std::array<std::string_view, 7> font_sizes = {"x-small", "small",    "medium",   "large",
                                                        "x-large", "xx-large", "xxx-large"};

std::string name_of(const xmlNode* element) {
    return lower_ascii(xml_view(element->name));
}

std::string attribute(const xmlNode* element, const char* name) {
    const XmlText value(xmlGetNoNsProp(element, BAD_CAST name));
    return std::string(trim_html_space(xml_view(value.get())));
}

// Puts `declarations` before the element's own style, which still decides where it says the same.
void prepend_style(xmlNode* element, const std::string& declarations) {
    if (declarations.empty()) return;
    const std::string own = attribute(element, "style");
    xmlSetProp(element, BAD_CAST "style", BAD_CAST(declarations + own).c_str());
}

// The size a <font size> gives: 1 to 7, or relative to 3 with a sign.
std::string font_size(std::string_view size) {
    if (size.empty()) return {};
    int step = 0;
    const bool relative = size.front() == '+' || size.front() == '-';
    const std::string_view digits = relative ? size.substr(1) : size;
    if (digits.size() != 1 || digits.front() < '0' || digits.front() > '9') return {};
    step = digits.front() - '0';
    if (relative) step = 3 + (size.front() == '+' ? step : -step);
    return std::string(font_sizes[std::clamp(step, 1, 7) - 1]);
}

void make_font_a_span(xmlNode* font) {
    std::string style;
    if (const std::string color = attribute(font, "color"); !color.empty()) style += "color: " + color + "; ";
    if (const std::string face = attribute(font, "face"); !face.empty())
        style += "font-family: " + face + "; ";
    if (const std::string size = font_size(attribute(font, "size")); !size.empty())
        style += "font-size: " + size + "; ";
    for (const char* presentational : {"color", "face", "size"}) {
        if (xmlAttr* attribute = xmlHasNsProp(font, BAD_CAST presentational, nullptr))
            xmlRemoveProp(attribute);
    }
    xmlNodeSetName(font, BAD_CAST "span");
    prepend_style(font, style);
}

// Makes the element's children valid and says whether the element is now a block.
bool is_block_once_valid(xmlNode* element) {
    if (name_of(element) == "font") make_font_a_span(element);
    bool holds_block = false;
    for (xmlNode* child = element->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && is_block_once_valid(child)) holds_block = true;
    }
    const std::string name = name_of(element);
    if (name == "span" && holds_block) {
        xmlNodeSetName(element, BAD_CAST "div");
        prepend_style(element, "display: inline; ");
        return true;
    }
    return std::find(block_elements.begin(), block_elements.end(), name) != block_elements.end();
}

}  // namespace

void make_label_markup_valid(xmlNode* parent) {
    for (xmlNode* child = parent->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) is_block_once_valid(child);
    }
}

}  // namespace converter_core
