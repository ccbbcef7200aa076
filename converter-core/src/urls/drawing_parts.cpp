#include "engine/urls/drawing_parts.hpp"

#include <algorithm>
#include <array>
#include <charconv>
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
// Elements that put something on the canvas themselves.
constexpr std::array<std::string_view, 9> kDrawing = {"path",     "rect",    "circle", "ellipse", "line",
                                                      "polyline", "polygon", "text",   "image"};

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

void complete_drawing(dom::Document& document, dom::Node& drawing, const DrawingParts& parts,
                      std::size_t& node_budget) {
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
}

bool draws_something(const dom::Node& drawing) {
    if (is_sized_zero(drawing)) return false;
    return DrawnCheck(drawing).draws(drawing);
}

}  // namespace converter_core
