#pragma once

// Questions the extractor asks about single nodes, and its ways of walking the tree.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dom/dom.hpp"

namespace converter_core::readability {

using dom::Node;

bool tag_is_one_of(const Node& node, std::initializer_list<std::string_view> tags);
// The class attribute, a blank and the id attribute.
std::string match_string(const Node& node);

// The value of one property in an inline style ("display: none"), lower-cased, trimmed; empty
// when the style does not set it.
std::string style_property(std::string_view style, std::string_view property);
// Not hidden by an inline style, the hidden attribute or aria-hidden (fallback images excepted).
bool is_probably_visible(const Node& node);
// Text, comments, inline elements, and links and edits that hold only such content.
bool is_phrasing_content(const Node& node);
// A blank text node, a comment or a <br>.
bool is_whitespace_node(const Node& node);
// Exactly one element child, of this tag, and no text with content beside it.
bool has_single_tag_inside(const Node& node, std::string_view tag);
// Some element below is one of the block elements that keep a <div> from becoming a <p>.
bool has_child_block_element(const Node& node);
// Inside preformatted text, where every <br> is a line break the page shows.
bool holds_preformatted_break(const Node& node);
// No text and no element children other than <br> and <hr>, unless a <br> breaks preformatted text.
bool is_element_without_content(const Node& node);
// An image element, or a chain of single children that ends in one, without text.
bool is_single_image(const Node& node);

// The next element in document order (children first unless `skip_children`), or nullptr.
Node* next_element(Node* node, bool skip_children = false);
// Detaches `node` and returns the element that followed it.
Node* remove_and_get_next(Node* node);
// The first sibling from `node` on that is an element or a text with content.
Node* skip_blank_siblings(Node* node);
// Ancestors from the parent up, at most `max_depth` of them (0: all).
std::vector<Node*> ancestors(Node* node, std::size_t max_depth = 0);
// Some ancestor within `max_depth` levels (negative: any) has this tag and passes `filter`.
bool has_ancestor_tag(const Node& node, std::string_view tag, int max_depth = 3,
                      const std::function<bool(const Node&)>& filter = {});

// Share of the text that sits inside links; links to fragments count for 0.3.
double link_density(const Node& node);
// The same, given the node's inner_text_length.
double link_density(const Node& node, std::size_t length);
// Share of the text (of inner_text_length `length`) that sits inside elements of these tags.
double text_density(const Node& node, std::initializer_list<std::string_view> tags, std::size_t length);

}  // namespace converter_core::readability
