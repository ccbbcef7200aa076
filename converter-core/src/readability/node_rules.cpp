/*
 * Answers questions about DOM nodes (is it visible, inline, empty, a mere wrapper), measures what
 * share of a text sits in links or given tags, and steps through the tree in document order. The
 * functions keep no state between calls, and only remove_and_get_next changes the tree. Tag tests
 * compare names exactly, so tags are passed in the spelling that tag() returns. Walks that delete
 * as they go depend on the successor being found before the node is detached. The density
 * functions divide by a text length and answer 0 when that length is 0.
 */
#include "engine/readability/node_rules.hpp"

#include <algorithm>

#include "common/ascii_text.hpp"
#include "engine/readability/text.hpp"

namespace converter_core::readability {
namespace {

// Links, <del> and <ins> are left out on purpose: they count as inline only when their children
// do, which is_phrasing_content checks separately.
constexpr std::string_view kPhrasingElements[] = {
    "abbr",  "audio",    "b",      "bdo",    "br",       "button",   "cite", "code",  "data",   "datalist",
    "dfn",   "em",       "embed",  "i",      "img",      "input",    "kbd",  "label", "mark",   "math",
    "meter", "noscript", "object", "output", "progress", "q",        "ruby", "samp",  "script", "select",
    "small", "span",     "strong", "sub",    "sup",      "textarea", "time", "var",   "wbr"};

// An <img> stands both here and in the inline list; the two lists answer separate questions and
// need not exclude each other.
constexpr std::string_view kDivToParagraphElements[] = {"blockquote", "dl",  "div",   "img", "ol",
                                                        "p",          "pre", "table", "ul"};

template <std::size_t N>
bool contains(const std::string_view (&names)[N], std::string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

}  // namespace

// Splits the style at semicolons and each declaration at its first colon. Only the style's side is
// lower-cased, so `property` must arrive in lower case. For "Color: red; DISPLAY: None !important"
// and "display", the second declaration gives the name "display" and the value "none !important",
// which is cut to "none".
std::string style_property(std::string_view style, std::string_view property) {
    std::size_t start = 0;
    while (start < style.size()) {
        std::size_t end = style.find(';', start);
        // The last declaration needs no semicolon; `start` then lands one past the end and the
        // loop stops.
        if (end == std::string_view::npos) end = style.size();
        std::string_view declaration = style.substr(start, end - start);
        std::size_t colon = declaration.find(':');
        if (colon != std::string_view::npos &&
            quirevane::common::lower_ascii(trim(declaration.substr(0, colon))) == property) {
            std::string value = quirevane::common::lower_ascii(trim(declaration.substr(colon + 1)));
            if (auto important = value.find("!important"); important != std::string::npos) {
                value = std::string(trim(std::string_view(value).substr(0, important)));
            }
            return value;
        }
        start = end + 1;
    }
    return {};
}

bool tag_is_one_of(const Node& node, std::initializer_list<std::string_view> tags) {
    return node.is_element() && std::find(tags.begin(), tags.end(), node.tag()) != tags.end();
}

// The blank is added even when both attributes are missing, so the result is never empty: class
// "note" without an id gives "note " with a trailing blank.
std::string match_string(const Node& node) {
    std::string match(node.attribute_or_empty("class"));
    match += ' ';
    match += node.attribute_or_empty("id");
    return match;
}

// Looks at this node alone; a hidden ancestor has to be noticed by the caller's walk.
bool is_probably_visible(const Node& node) {
    if (const std::string* style = node.attribute("style")) {
        if (style_property(*style, "display") == "none") return false;
        if (style_property(*style, "visibility") == "hidden") return false;
    }
    if (node.has_attribute("hidden")) return false;
    if (node.attribute_or_empty("aria-hidden") == "true") {
        return node.attribute_or_empty("class").find("fallback-image") != std::string_view::npos;
    }
    return true;
}

bool is_phrasing_content(const Node& node) {
    // A comment shows nothing: the text around it runs on.
    if (node.is_text() || node.is_comment()) return true;
    if (!node.is_element()) return false;
    if (contains(kPhrasingElements, node.tag())) return true;
    // The children decide, recursively: a link around <b> is inline, one around <div> is not, and
    // an empty link passes.
    if (node.tag() == "a" || node.tag() == "del" || node.tag() == "ins") {
        for (const Node* child = node.first_child(); child; child = child->next_sibling()) {
            if (!is_phrasing_content(*child)) return false;
        }
        return true;
    }
    return false;
}

bool is_whitespace_node(const Node& node) {
    if (node.is_comment()) return true;
    if (node.is_text()) return is_blank(node.data());
    return node.is_element("br");
}

bool has_single_tag_inside(const Node& node, std::string_view tag) {
    const Node* only = nullptr;
    for (const Node* child = node.first_child(); child; child = child->next_sibling()) {
        if (child->is_element()) {
            if (only) return false;
            only = child;
        } else if (child->is_text()) {
            // A text whose last character is not white space has content.
            std::string_view trimmed = trim(child->data());
            // Equal end pointers mean that trimming took nothing off the back. This needs trim to
            // return a view into the text's own buffer, not a copy.
            if (!trimmed.empty() &&
                trimmed.data() + trimmed.size() == child->data().data() + child->data().size()) {
                return false;
            }
        }
    }
    return only && only->tag() == tag;
}

// Searches at every depth, not just among the children; passing the node to next_in_tree keeps the
// walk inside it.
bool has_child_block_element(const Node& node) {
    for (const Node* below = node.first_child(); below; below = below->next_in_tree(&node)) {
        if (below->is_element() && contains(kDivToParagraphElements, below->tag())) return true;
    }
    return false;
}

bool holds_preformatted_break(const Node& node) {
    return node.find_first("br") && node.closest_ancestor("pre");
}

bool is_element_without_content(const Node& node) {
    if (!node.is_element()) return false;
    if (has_visible_text(node) || holds_preformatted_break(node)) return false;
    std::size_t children = 0;
    std::size_t breaks = 0;
    for (const Node* child = node.first_child(); child; child = child->next_sibling()) {
        if (child->is_element()) ++children;
    }
    // Without visible text or child elements nothing is left to show. Otherwise the direct
    // children are compared with the breaks and rules below: a <div> holding <br> and <hr> gives 2
    // and 2, so it is empty, while one holding an <img> gives 1 and 0, so it stays.
    if (children == 0) return true;
    for (const Node* below = node.first_child(); below; below = below->next_in_tree(&node)) {
        if (below->is_element("br") || below->is_element("hr")) ++breaks;
    }
    return children == breaks;
}

bool is_single_image(const Node& node) {
    const Node* current = &node;
    // Each turn goes one level down, so the loop ends at an image, a fork, some text or a
    // childless element.
    for (;;) {
        if (current->is_element("img")) return true;
        const Node* only = current->first_element_child();
        if (!only || only->next_element_sibling() || !is_blank(current->text_content())) return false;
        current = only;
    }
}

Node* next_element(Node* node, bool skip_children) {
    if (!skip_children) {
        if (Node* child = node->first_element_child()) return child;
    }
    if (Node* sibling = node->next_element_sibling()) return sibling;
    // With no sibling left, the nearest ancestor that has one supplies the next element. The climb
    // has no boundary, so a walk started inside an attached subtree runs on into what follows it.
    for (Node* up = node->parent(); up; up = up->parent()) {
        if (Node* sibling = up->next_element_sibling()) return sibling;
    }
    return nullptr;
}

Node* remove_and_get_next(Node* node) {
    // Must come before remove(), which cuts the links this search follows. Children are skipped
    // because they leave with the node.
    Node* next = next_element(node, true);
    node->remove();
    return next;
}

Node* skip_blank_siblings(Node* node) {
    while (node && !node->is_element() && is_blank(node->text_content())) node = node->next_sibling();
    return node;
}

// The nearest ancestor comes first, so an index in the result is the distance from the parent.
std::vector<Node*> ancestors(Node* node, std::size_t max_depth) {
    std::vector<Node*> result;
    for (Node* up = node->parent(); up; up = up->parent()) {
        result.push_back(up);
        if (max_depth && result.size() == max_depth) break;
    }
    return result;
}

bool has_ancestor_tag(const Node& node, std::string_view tag, int max_depth,
                      const std::function<bool(const Node&)>& filter) {
    int depth = 0;
    for (const Node* current = &node; current->parent(); current = current->parent(), ++depth) {
        // The parent is examined at depth 0, so the default limit of 3 covers depths 0 to 3, four
        // ancestors. Zero lifts the limit just as a negative value does.
        if (max_depth > 0 && depth > max_depth) return false;
        const Node* parent = current->parent();
        if (parent->is_element(tag) && (!filter || filter(*parent))) return true;
    }
    return false;
}

double link_density(const Node& node) {
    return link_density(node, inner_text_length(node));
}

double link_density(const Node& node, std::size_t length) {
    if (length == 0) return 0;
    double link_length = 0;
    for (const Node* link : node.find_all("a")) {
        std::string_view href = link->attribute_or_empty("href");
        // A bare "#" has size 1 and counts in full. In 100 characters of text, a 20-character page
        // link and a 10-character "#note" link give (20 + 3) / 100 = 0.23.
        const double coefficient = (href.size() > 1 && href[0] == '#') ? 0.3 : 1.0;
        link_length += static_cast<double>(inner_text_length(*link)) * coefficient;
    }
    return link_length / static_cast<double>(length);
}

// `length` must be measured on the same node with inner_text_length, as the matching elements are,
// or the ratio compares unlike counts.
double text_density(const Node& node, std::initializer_list<std::string_view> tags, std::size_t length) {
    if (length == 0) return 0;
    std::size_t children_length = 0;
    for (const Node* child : node.find_all(tags)) children_length += inner_text_length(*child);
    return static_cast<double>(children_length) / static_cast<double>(length);
}

}  // namespace converter_core::readability
