#include "engine/markdown/ruby_annotations.hpp"

#include <vector>

#include "common/ascii_text.hpp"

namespace converter_core {
namespace {

bool is_blank_text(const dom::Node& node) {
    return node.is_text() && quirevane::common::trim_html_space(node.data()).empty();
}

// The nearest sibling before or after `node` that is not blank text or a comment.
dom::Node* neighbour(const dom::Node& node, bool after) {
    dom::Node* at = after ? node.next_sibling() : node.previous_sibling();
    while (at && (is_blank_text(*at) || at->is_comment()))
        at = after ? at->next_sibling() : at->previous_sibling();
    return at;
}

bool is_reading(const dom::Node* node) {
    return node && node->is_element("rt");
}

void shape_ruby(dom::Node& ruby) {
    for (dom::Node* child : ruby.element_children())
        if (child->is_element("rt") && quirevane::common::trim_html_space(child->text_content()).empty())
            child->remove();
    dom::Node* last_reading = nullptr;
    for (dom::Node* child = ruby.first_child(); child; child = child->next_sibling())
        if (child->is_element("rt")) last_reading = child;
    for (dom::Node* child : ruby.element_children())
        if (child->is_element("rp") &&
            !(is_reading(neighbour(*child, false)) || is_reading(neighbour(*child, true))))
            child->remove();
    if (!last_reading) {
        ruby.unwrap();
        return;
    }
    // What follows the last reading and its parenthesis is base text without a reading.
    dom::Node* keep_until = last_reading;
    if (dom::Node* next = neighbour(*last_reading, true); next && next->is_element("rp")) keep_until = next;
    dom::Node* after = &ruby;
    while (dom::Node* moved = keep_until->next_sibling()) {
        ruby.parent()->insert_after(moved, after);
        after = moved;
    }
}

}  // namespace

void shape_ruby_annotations(dom::Node& root) {
    const std::vector<dom::Node*> ruby_elements = root.find_all({"ruby", "rb", "rtc", "rt", "rp"});
    for (dom::Node* element : ruby_elements)
        if ((element->is_element("rb") || element->is_element("rtc")) && element->closest_ancestor("ruby"))
            element->unwrap();
    for (dom::Node* element : ruby_elements)
        if ((element->is_element("rt") || element->is_element("rp")) &&
            !element->parent()->is_element("ruby"))
            element->unwrap();
    for (dom::Node* element : ruby_elements)
        if (element->is_element("ruby")) shape_ruby(*element);
}

}  // namespace converter_core
