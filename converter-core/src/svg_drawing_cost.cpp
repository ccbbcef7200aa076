#include "engine/svg_drawing_cost.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <memory>

#include "common/ascii_text.hpp"
#include "engine/svg_text.hpp"
#include "engine/xml_handles.hpp"
#include "engine/xml_loading.hpp"

namespace converter_core {
namespace {

// Lower case, as a reader that folds case would see the names.
constexpr std::array<std::string_view, 4> costly_elements = {"filter", "mask", "marker", "pattern"};
constexpr std::array<std::string_view, 7> costly_attributes = {
    "filter", "mask", "marker", "marker-start", "marker-mid", "marker-end", "stroke-dasharray"};
// Words of a style text that name a costly property, within any property name (mask-image,
// -webkit-filter, backdrop-filter, stroke-dasharray, marker-end ...).
constexpr std::array<std::string_view, 4> costly_style_words = {"filter", "mask", "marker", "dasharray"};

std::string lowered_name(const xmlNode* node) {
    return quirevane::common::lower_ascii(xml_view(node->name));
}

std::string text_of(const xmlNode* node) {
    const XmlText text(xmlNodeGetContent(node));
    return std::string(xml_view(text.get()));
}

// The style text lower-cased with its comments taken out (a comment separates tokens).
std::string style_without_comments(std::string_view style) {
    const std::string lowered = quirevane::common::lower_ascii(style);
    std::string out;
    for (std::size_t at = 0; at < lowered.size();) {
        if (lowered.compare(at, 2, "/*") == 0) {
            const std::size_t end = lowered.find("*/", at + 2);
            at = end == std::string::npos ? lowered.size() : end + 2;
            out += ' ';
            continue;
        }
        out += lowered[at++];
    }
    return out;
}

// The costly property a style text names, or nothing. An escape could spell any name, so a
// style with one counts as costly.
std::optional<std::string> costly_style(std::string_view style) {
    const std::string text = style_without_comments(style);
    if (text.find('\\') != std::string::npos) return "a CSS escape in its style";
    for (std::string_view word : costly_style_words) {
        if (text.find(word) != std::string::npos)
            return "the " + std::string(word) + " property in its style";
    }
    return std::nullopt;
}

bool names_clip_path(std::string_view text) {
    return style_without_comments(text).find("clip-path") != std::string::npos;
}

std::optional<std::string> costly_attribute(const xmlNode* element, bool inside_clip_path) {
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        const std::string name = quirevane::common::lower_ascii(xml_view(attribute->name));
        if (std::find(costly_attributes.begin(), costly_attributes.end(), name) != costly_attributes.end())
            return "the " + name + " attribute";
        const std::string value = text_of(reinterpret_cast<const xmlNode*>(attribute));
        if (name == "style") {
            if (auto costly = costly_style(value)) return costly;
            if (inside_clip_path && names_clip_path(value)) return std::string("a clip path that is clipped");
        }
        if (inside_clip_path && name == "clip-path") return std::string("a clip path that is clipped");
    }
    return std::nullopt;
}

bool is_animation(std::string_view lowered_element_name) {
    return lowered_element_name == "set" || lowered_element_name.starts_with("animate");
}

// An animation gives its target the attribute it names while the picture shows: a costly one, a
// clip path inside a clip path, or a style with a costly property among its values.
std::optional<std::string> costly_animation(const xmlNode* animation, bool inside_clip_path) {
    const XmlText target(xmlGetNoNsProp(animation, BAD_CAST "attributeName"));
    std::string name = compact_lowered(xml_view(target.get()));
    name.erase(0, name.find(':') + 1);
    if (std::find(costly_attributes.begin(), costly_attributes.end(), name) != costly_attributes.end())
        return "an animation of the " + name + " attribute";
    if (inside_clip_path && name == "clip-path") return std::string("a clip path that is clipped");
    if (name != "style") return std::nullopt;
    for (const char* values : {"from", "to", "by", "values"}) {
        const XmlText value(xmlGetNoNsProp(animation, BAD_CAST values));
        if (auto costly = value ? costly_style(xml_view(value.get())) : std::nullopt) return costly;
    }
    return std::nullopt;
}

// What of the element itself makes drawing costly. Inside a clip path, a clip-path of its own or
// a <use> (which may show a clipped element) clips the clip path again.
std::optional<std::string> costly_element(const xmlNode* element, bool inside_clip_path) {
    const std::string name = lowered_name(element);
    if (std::find(costly_elements.begin(), costly_elements.end(), name) != costly_elements.end() ||
        name.starts_with("fe"))
        return "a <" + std::string(xml_view(element->name)) + "> element";
    if (name == "style") {
        if (auto costly = costly_style(text_of(element))) return costly;
    }
    if (is_animation(name)) {
        if (auto costly = costly_animation(element, inside_clip_path)) return costly;
    }
    if (inside_clip_path && name == "use") return std::string("a clip path that is clipped");
    return costly_attribute(element, inside_clip_path);
}

const xmlNode* first_element(const xmlNode* node) {
    while (node && node->type != XML_ELEMENT_NODE) node = node->next;
    return node;
}

bool is_clip_path(const xmlNode* element) {
    return lowered_name(element) == "clippath";
}

std::optional<std::string> unbounded_by(const xmlNode* root) {
    bool has_clip_path = false;
    bool style_names_clip_path = false;
    // Depth-first over the elements, without recursion; `clip_depth` counts the clip paths around.
    std::size_t clip_depth = 0;
    for (const xmlNode* node = root; node;) {
        if (is_clip_path(node)) has_clip_path = true;
        if (lowered_name(node) == "style" && names_clip_path(text_of(node))) style_names_clip_path = true;
        if (auto costly = costly_element(node, clip_depth > 0 || is_clip_path(node))) return costly;
        if (const xmlNode* child = first_element(node->children)) {
            if (is_clip_path(node)) ++clip_depth;
            node = child;
            continue;
        }
        while (node != root && !first_element(node->next)) {
            node = node->parent;
            if (is_clip_path(node)) --clip_depth;
        }
        node = node == root ? nullptr : first_element(node->next);
    }
    // A style sheet may give a clip path a clip path of its own.
    if (has_clip_path && style_names_clip_path) return std::string("a clip path that is clipped");
    return std::nullopt;
}

// A length in CSS pixels: a number with an absolute or font unit. Nothing for a percentage, a
// length that is not positive, or anything else.
std::optional<double> css_pixels(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
        text.remove_suffix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || !(value > 0) || value > std::numeric_limits<float>::max())
        return std::nullopt;
    const std::string unit = quirevane::common::lower_ascii(std::string_view(end, text.data() + text.size()));
    struct Unit {
        std::string_view name;
        double pixels;
    };
    constexpr std::array<Unit, 9> units = {{{"", 1},
                                            {"px", 1},
                                            {"pt", 96.0 / 72},
                                            {"pc", 16},
                                            {"in", 96},
                                            {"cm", 96 / 2.54},
                                            {"mm", 96 / 25.4},
                                            {"em", 16},
                                            {"ex", 8}}};
    for (const Unit& known : units) {
        if (unit == known.name) return value * known.pixels;
    }
    return std::nullopt;
}

// The width and height of a viewBox ("min-x min-y width height", blanks or commas between).
std::optional<PictureSize> view_box_size(std::string_view text) {
    std::array<double, 4> numbers{};
    std::size_t count = 0;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (count < numbers.size()) {
        while (at < end && (*at == ' ' || *at == ',' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
        const auto [next, error] = std::from_chars(at, end, numbers[count]);
        if (error != std::errc()) return std::nullopt;
        at = next;
        ++count;
    }
    if (!(numbers[2] > 0) || !(numbers[3] > 0)) return std::nullopt;
    return PictureSize{numbers[2], numbers[3]};
}

std::optional<double> length_attribute(const xmlNode* element, const char* name) {
    const XmlText value(xmlGetNoNsProp(element, BAD_CAST name));
    if (!value) return std::nullopt;
    return css_pixels(xml_view(value.get()));
}

PictureSize own_size(const xmlNode* root) {
    const std::optional<double> width = length_attribute(root, "width");
    const std::optional<double> height = length_attribute(root, "height");
    const XmlText view_box_text(xmlGetNoNsProp(root, BAD_CAST "viewBox"));
    const std::optional<PictureSize> view_box =
        view_box_text ? view_box_size(xml_view(view_box_text.get())) : std::nullopt;
    if (width && height) return {*width, *height};
    if (view_box) {
        if (width) return {*width, *width * view_box->height / view_box->width};
        if (height) return {*height * view_box->width / view_box->height, *height};
        return *view_box;
    }
    return {width.value_or(300), height.value_or(150)};
}

}  // namespace

std::expected<SvgDrawingCost, std::string> svg_drawing_cost(std::string_view sanitised_svg) {
    if (sanitised_svg.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::unexpected(std::string("SVG picture is too large"));
    refuse_external_xml_loads();
    constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    const XmlDocument document(xmlReadMemory(sanitised_svg.data(), static_cast<int>(sanitised_svg.size()),
                                             nullptr, nullptr, options));
    const xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    if (!root) return std::unexpected(std::string("SVG picture is not a well-formed SVG document"));
    return SvgDrawingCost{unbounded_by(root), own_size(root)};
}

}  // namespace converter_core
