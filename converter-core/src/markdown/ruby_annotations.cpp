#include "engine/markdown/ruby_annotations.hpp"

#include <algorithm>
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

// The readings that follow `first`, each an <rt> with the <rp> before and after it, up to the
// first node that is neither.
std::vector<std::vector<dom::Node*>> readings_from(dom::Node* first) {
    std::vector<std::vector<dom::Node*>> readings;
    bool last_has_text = false;   // the last reading holds its <rt>
    bool last_is_closed = false;  // and the <rp> after it
    for (dom::Node* at = first; at && (at->is_element("rt") || at->is_element("rp"));
         at = neighbour(*at, true)) {
        if (at->is_element("rt")) {
            if (readings.empty() || last_has_text) {
                readings.emplace_back();
                last_is_closed = false;
            }
            last_has_text = true;
        } else if (readings.empty() || last_is_closed) {
            readings.emplace_back();
            last_has_text = false;
        } else if (last_has_text) {
            last_is_closed = true;
        }
        readings.back().push_back(at);
    }
    return readings;
}

// In each run of <rb> bases followed by their readings, the n-th reading moves behind the n-th
// base, so that each base shows its own reading as a browser pairs them; the last reading stays
// over the bases that have none of their own.
void pair_bases_with_readings(dom::Node& ruby) {
    dom::Node* at = ruby.first_child();
    while (at) {
        if (!at->is_element("rb")) {
            at = at->next_sibling();
            continue;
        }
        std::vector<dom::Node*> bases;
        for (; at && at->is_element("rb"); at = neighbour(*at, true)) bases.push_back(at);
        const std::vector<std::vector<dom::Node*>> readings = readings_from(at);
        for (std::size_t i = 0; i + 1 < std::min(bases.size(), readings.size()); ++i) {
            dom::Node* after = bases[i];
            for (dom::Node* part : readings[i]) {
                ruby.insert_after(part, after);
                after = part;
            }
        }
        if (!readings.empty()) at = readings.back().back()->next_sibling();
    }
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
        if (element->is_element("rtc") && element->closest_ancestor("ruby")) element->unwrap();
    for (dom::Node* element : ruby_elements)
        if (element->is_element("ruby")) pair_bases_with_readings(*element);
    for (dom::Node* element : ruby_elements)
        if (element->is_element("rb") && element->closest_ancestor("ruby")) element->unwrap();
    for (dom::Node* element : ruby_elements)
        if ((element->is_element("rt") || element->is_element("rp")) &&
            !element->parent()->is_element("ruby"))
            element->unwrap();
    for (dom::Node* element : ruby_elements)
        if (element->is_element("ruby")) shape_ruby(*element);
}

}  // namespace converter_core
