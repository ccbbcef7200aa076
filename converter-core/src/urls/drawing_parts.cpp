#include "engine/urls/drawing_parts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/readability/node_rules.hpp"
#include "engine/readability/text.hpp"

namespace converter_core {
namespace {

// Elements whose content is drawn only where something refers to it.
constexpr std::array<std::string_view, 14> kNotDrawnHere = {
    "defs",           "symbol", "clipPath", "mask", "pattern",  "marker", "linearGradient",
    "radialGradient", "filter", "title",    "desc", "metadata", "style",  "script"};
// How many <use> deep a drawing is followed: far beyond any icon, short of a deep stack.
constexpr int kMaxUseDepth = 32;
// Units of a length that does not depend on the size of a container.
constexpr std::array<std::string_view, 9> kPictureLengthUnits = {"",   "px", "pt", "pc", "mm",
                                                                 "cm", "in", "em", "ex"};
// Elements that put something on the canvas themselves.
constexpr std::array<std::string_view, 9> kDrawing = {"path",     "rect",    "circle", "ellipse", "line",
                                                      "polyline", "polygon", "text",   "image"};

// HTML elements that end a drawing where a browser's parser meets them, so that none is ever
// inside a drawing but by a script.
constexpr std::array<std::string_view, 44> kHtmlOnly = {
    "b",     "big",   "blockquote", "body",   "br",   "center", "code",  "dd", "div",  "dl",   "dt",
    "em",    "embed", "h1",         "h2",     "h3",   "h4",     "h5",    "h6", "head", "hr",   "i",
    "img",   "li",    "listing",    "menu",   "meta", "nobr",   "ol",    "p",  "pre",  "ruby", "s",
    "small", "span",  "strong",     "strike", "sub",  "sup",    "table", "tt", "u",    "ul",   "var"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_svg_element(const dom::Node& node, std::string_view tag) {
    return node.is_element(tag) && node.name_space() == dom::Namespace::Svg;
}

// The id a <use> refers to within the page ("#play" in href, else in xlink:href).
std::optional<std::string> used_id(const dom::Node& use) {
    const std::string* target = use.attribute("href");
    if (!target) target = use.attribute("xlink:href");
    if (!target) return std::nullopt;
    const std::string_view reference = readability::trim(*target);
    if (reference.size() < 2 || reference.front() != '#') return std::nullopt;
    return std::string(reference.substr(1));
}

// The SVG elements with an id at and below `root`, the first of each id.
void add_ids(const dom::Node& root, std::unordered_map<std::string, const dom::Node*>& ids) {
    for (const dom::Node* node = &root; node; node = node->next_in_tree(&root)) {
        if (!node->is_element() || node->name_space() != dom::Namespace::Svg) continue;
        if (const std::string* id = node->attribute("id"); id && !id->empty()) ids.try_emplace(*id, node);
    }
}

void add_uses(dom::Node& root, std::vector<dom::Node*>& uses) {
    for (dom::Node* node = &root; node; node = node->next_in_tree(&root)) {
        if (is_svg_element(*node, "use")) uses.push_back(node);
    }
}

// A length that is zero ("0", "0px", "0.0em").
bool is_zero_length(std::string_view length) {
    length = readability::trim(length);
    double value = 1.0;
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), value);
    return error == std::errc() && end != length.data() && value == 0.0;
}

bool is_sized_zero(const dom::Node& drawing) {
    const std::string_view style = drawing.attribute_or_empty("style");
    for (const char* dimension : {"width", "height"}) {
        if (const std::string* given = drawing.attribute(dimension); given && is_zero_length(*given))
            return true;
        if (is_zero_length(readability::style_property(style, dimension))) return true;
    }
    return false;
}

// Whether `element` (the drawing itself, or what a <use> shows) draws anything. What each <use>
// shows is judged once; one that shows itself again, through any number of steps, adds nothing,
// and so does one more than kMaxUseDepth steps deep.
class DrawnCheck {
public:
    explicit DrawnCheck(const dom::Node& drawing) { add_ids(drawing, ids_); }

    bool draws(const dom::Node& element) {
        for (const dom::Node* node = &element; node;) {
            if (!node->is_element() || (node != &element && is_one_of(kNotDrawnHere, node->tag()))) {
                node = node->next_in_tree_skipping_children(&element);
                continue;
            }
            if (is_one_of(kDrawing, node->tag()) || (node->tag() == "use" && use_draws(*node))) return true;
            node = node->next_in_tree(&element);
        }
        return false;
    }

private:
    bool use_draws(const dom::Node& use) {
        const auto id = used_id(use);
        const auto found = id ? ids_.find(*id) : ids_.end();
        if (found == ids_.end() || depth_ == kMaxUseDepth) return false;
        const auto [known, added] = judged_.try_emplace(found->second, false);
        if (!added) return known->second;
        ++depth_;
        const bool result = draws(*found->second);
        --depth_;
        judged_[found->second] = result;
        return result;
    }

    std::unordered_map<std::string, const dom::Node*> ids_;
    std::unordered_map<const dom::Node*, bool> judged_;  // false while being judged
    int depth_ = 0;
};

struct DrawingSize {
    std::string width;
    std::string height;
};

struct PictureLength {
    double value = 0.0;
    std::string_view unit;
};

// A length a picture can be sized by: a positive number, bare or in an absolute or font unit.
std::optional<PictureLength> picture_length(std::string_view length) {
    length = readability::trim(length);
    double value = 0.0;
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), value);
    if (error != std::errc() || end == length.data() || !std::isfinite(value) || value <= 0.0)
        return std::nullopt;
    const std::string_view unit(end, length.data() + length.size());
    if (!is_one_of(kPictureLengthUnits, unit)) return std::nullopt;
    return PictureLength{value, unit};
}

std::optional<DrawingSize> size_of(std::string_view width, std::string_view height) {
    if (!picture_length(width) || !picture_length(height)) return std::nullopt;
    return DrawingSize{std::string(readability::trim(width)), std::string(readability::trim(height))};
}

// The width and height of the element's viewBox ("min-x min-y width height").
std::optional<DrawingSize> view_box_size(const dom::Node& element) {
    std::vector<std::string_view> numbers;
    std::string_view rest = element.attribute_or_empty("viewBox");
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \t\n\r\f,");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::size_t end = std::min(rest.find_first_of(" \t\n\r\f,"), rest.size());
        numbers.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    if (numbers.size() != 4) return std::nullopt;
    return size_of(numbers[2], numbers[3]);
}

// The first <use> of the drawing outside what is drawn only where something refers to it.
const dom::Node* first_drawn_use(const dom::Node& drawing) {
    for (const dom::Node* node = drawing.first_child(); node;) {
        if (!node->is_element() || is_one_of(kNotDrawnHere, node->tag())) {
            node = node->next_in_tree_skipping_children(&drawing);
            continue;
        }
        if (is_svg_element(*node, "use")) return node;
        node = node->next_in_tree(&drawing);
    }
    return nullptr;
}

}  // namespace

DrawingParts referenced_drawing_parts(const dom::Node& page) {
    std::unordered_set<std::string> wanted;
    std::unordered_map<std::string, const dom::Node*> elements;
    for (const dom::Node* node = page.first_child(); node; node = node->next_in_tree(&page)) {
        if (!node->is_element() || node->name_space() != dom::Namespace::Svg) continue;
        if (node->tag() == "use") {
            if (auto id = used_id(*node)) wanted.insert(std::move(*id));
        }
        if (const std::string* id = node->attribute("id"); id && !id->empty())
            elements.try_emplace(*id, node);
    }
    DrawingParts parts;
    for (const std::string& id : wanted) {
        const auto found = elements.find(id);
        if (found == elements.end()) continue;
        const dom::Node* copy = parts.copies.clone(found->second);
        std::size_t nodes = 0;
        for (const dom::Node* node = copy; node; node = node->next_in_tree(copy)) ++nodes;
        parts.by_id.emplace(id, DrawingPart{copy, nodes});
    }
    return parts;
}

void keep_only_svg(dom::Node& drawing) {
    std::vector<dom::Node*> html;
    drawing.walk([&](dom::Node& node) {
        if (!node.is_element()) return dom::WalkAction::SkipChildren;
        if (node.is_element("foreignObject")) return dom::WalkAction::SkipChildren;
        if (node.name_space() == dom::Namespace::Html || is_one_of(kHtmlOnly, node.tag()))
            html.push_back(&node);
        return dom::WalkAction::Continue;
    });
    for (dom::Node* element : html) {
        for (dom::Node* child : element->children()) {
            if (!child->is_element()) child->remove();
        }
        element->unwrap();
    }
}

std::vector<std::string> complete_drawing(dom::Document& document, dom::Node& drawing,
                                          const DrawingParts& parts, std::size_t& node_budget) {
    std::vector<std::string> left_out;
    std::unordered_map<std::string, const dom::Node*> held;
    add_ids(drawing, held);
    std::vector<dom::Node*> uses;
    add_uses(drawing, uses);
    dom::Node* definitions = nullptr;
    // The list grows while it is read: the copied parts bring their own <use> elements.
    for (std::size_t i = 0; i < uses.size(); ++i) {
        dom::Node* use = uses[i];
        const auto id = used_id(*use);
        if (!id || held.contains(*id) || !drawing.contains(use)) continue;
        const auto part = parts.by_id.find(*id);
        if (part == parts.by_id.end() || part->second.nodes > node_budget) {
            if (part != parts.by_id.end() &&
                std::find(left_out.begin(), left_out.end(), *id) == left_out.end())
                left_out.push_back(*id);
            use->remove();
            continue;
        }
        node_budget -= part->second.nodes;
        if (!definitions) {
            definitions = document.create_element("defs", dom::Namespace::Svg);
            drawing.prepend_child(definitions);
        }
        dom::Node* copy = definitions->append_child(document.clone(part->second.copy));
        add_ids(*copy, held);
        add_uses(*copy, uses);
    }
    return left_out;
}

namespace {

// The part the <use> shows, among the drawing's own and copied elements.
const dom::Node* shown_part(const dom::Node& drawing, const dom::Node& use) {
    std::unordered_map<std::string, const dom::Node*> ids;
    add_ids(drawing, ids);
    const auto id = used_id(use);
    const auto shown = id ? ids.find(*id) : ids.end();
    return shown == ids.end() ? nullptr : shown->second;
}

// The size the page drew the drawing at, from the first source that gives both a width and a
// height: its first drawn <use>, its inline style, its own viewBox, the viewBox of what that
// <use> shows.
std::optional<DrawingSize> size_by_the_page(const dom::Node& drawing, const dom::Node* use) {
    std::optional<DrawingSize> size;
    if (use) size = size_of(use->attribute_or_empty("width"), use->attribute_or_empty("height"));
    const std::string_view style = drawing.attribute_or_empty("style");
    if (!size)
        size = size_of(readability::style_property(style, "width"),
                       readability::style_property(style, "height"));
    if (!size) size = view_box_size(drawing);
    if (!size && use) {
        if (const dom::Node* shown = shown_part(drawing, *use)) size = view_box_size(*shown);
    }
    return size;
}

// Height over width of the drawing's own viewBox, else of the viewBox of what its <use> shows.
std::optional<double> aspect_ratio(const dom::Node& drawing, const dom::Node& use) {
    std::optional<DrawingSize> box = view_box_size(drawing);
    if (!box) {
        if (const dom::Node* shown = shown_part(drawing, use)) box = view_box_size(*shown);
    }
    if (!box) return std::nullopt;
    return picture_length(box->height)->value / picture_length(box->width)->value;
}

void set_size(dom::Node& drawing, DrawingSize size) {
    drawing.set_attribute("width", std::move(size.width));
    drawing.set_attribute("height", std::move(size.height));
}

}  // namespace

void size_drawing(dom::Node& drawing) {
    const dom::Node* use = first_drawn_use(drawing);
    if (!use) {
        if (drawing.attribute("width") || drawing.attribute("height")) return;
        if (auto size = size_by_the_page(drawing, nullptr)) set_size(drawing, std::move(*size));
        return;
    }
    // An icon drawn through <use>: a length relative to a container (which the picture no longer
    // has) counts as none, and a lone dimension takes the other from the drawing's proportions.
    const std::string_view width_text = drawing.attribute_or_empty("width");
    const std::string_view height_text = drawing.attribute_or_empty("height");
    const std::optional<PictureLength> width = picture_length(width_text);
    const std::optional<PictureLength> height = picture_length(height_text);
    if (width && height) return;
    if (width || height) {
        const PictureLength given = width ? *width : *height;
        const double ratio = aspect_ratio(drawing, *use).value_or(1.0);
        const std::string other =
            fmt::format("{:.6g}{}", width ? given.value * ratio : given.value / ratio, given.unit);
        const std::string given_text(readability::trim(width ? width_text : height_text));
        set_size(drawing, width ? DrawingSize{given_text, other} : DrawingSize{other, given_text});
        return;
    }
    // With nothing to size it by, the icon is as large as the text around it.
    set_size(drawing, size_by_the_page(drawing, use).value_or(DrawingSize{"1em", "1em"}));
}

bool draws_something(const dom::Node& drawing) {
    if (is_sized_zero(drawing)) return false;
    return DrawnCheck(drawing).draws(drawing);
}

}  // namespace converter_core
