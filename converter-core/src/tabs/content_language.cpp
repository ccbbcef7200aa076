#include "engine/tabs/content_language.hpp"

#include <unicode/uchar.h>

#include "common/ascii_text.hpp"
#include "common/utf8_text.hpp"
#include "engine/markdown/passthrough_markup.hpp"

namespace converter_core {
namespace {

// The one element child of `node` when the node holds nothing else but white space and
// comments; nullptr otherwise.
dom::Node* only_element_child(const dom::Node& node) {
    dom::Node* only = nullptr;
    for (dom::Node* child = node.first_child(); child; child = child->next_sibling()) {
        if (child->is_element()) {
            if (only) return nullptr;
            only = child;
        } else if (child->is_text() && !quirevane::common::trim_html_space(child->data()).empty()) {
            return nullptr;
        }
    }
    return only;
}

// Whether the text below `node` that a reader shows is mostly of right-to-left scripts. Scripts,
// styles and drawings hold no shown text.
bool mostly_right_to_left(const dom::Node& node) {
    long balance = 0;  // right-to-left letters less left-to-right ones
    const dom::Node* at = node.first_child();
    while (at) {
        if (at->is_element() && (at->name_space() != dom::Namespace::Html || at->is_element("script") ||
                                 at->is_element("style") || at->is_element("template"))) {
            at = at->next_in_tree_skipping_children(&node);
            continue;
        }
        if (at->is_text()) {
            quirevane::common::for_each_code_point(at->data(), [&](UChar32 c, std::string_view) {
                if (c < 0) return;
                const auto direction = u_charDirection(c);
                if (direction == U_LEFT_TO_RIGHT) --balance;
                if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC) ++balance;
            });
        }
        at = at->next_in_tree(&node);
    }
    return balance > 0;
}

}  // namespace

TextLanguage take_tab_content_language(dom::Node& root) {
    TextLanguage language;
    for (dom::Node* wrapper = only_element_child(root); wrapper; wrapper = only_element_child(*wrapper)) {
        const TextLanguage named = block_language(*wrapper);
        if (!named.lang.empty()) language.lang = named.lang;
        if (!named.dir.empty()) {
            language.dir = named.dir;
            wrapper->remove_attribute("dir");
        }
    }
    if (language.dir.empty() && mostly_right_to_left(root)) language.dir = "rtl";
    return language;
}

}  // namespace converter_core
