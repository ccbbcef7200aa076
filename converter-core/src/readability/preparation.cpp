// Clean-up of the whole page before the article is searched for.

#include "engine/readability/extraction.hpp"
#include "engine/readability/node_rules.hpp"
#include "engine/readability/patterns.hpp"
#include "engine/readability/text.hpp"

namespace converter_core::readability {
namespace {

bool holds_image_address(std::string_view value) {
    return RE2::PartialMatch(value, patterns().image_extension);
}

// An <img> with no source and no attribute naming an image file is a placeholder.
bool is_placeholder_image(const Node& image) {
    for (const auto& attribute : image.attributes()) {
        if (attribute.name == "src" || attribute.name == "srcset" || attribute.name == "data-src" ||
            attribute.name == "data-srcset") {
            return false;
        }
        if (holds_image_address(attribute.value)) return false;
    }
    return true;
}

// The content of a <noscript> as nodes of a fresh <div>: the parser either built elements or kept
// the content as one text.
Node* noscript_content(dom::Document& document, const Node& noscript) {
    Node* holder = document.create_element("div");
    if (noscript.first_child() && noscript.first_child() == noscript.last_child() &&
        noscript.first_child()->is_text()) {
        for (Node* node : document.parse_nodes(noscript.first_child()->data())) holder->append_child(node);
    } else {
        for (const Node* child = noscript.first_child(); child; child = child->next_sibling()) {
            holder->append_child(document.clone(child));
        }
    }
    return holder;
}

// Replaces a chain of two or more <br> by one <p> holding the phrasing content that follows.
// Inside preformatted text every <br> is a line break of its own and stays.
void replace_break_chains(dom::Document& document, Node* root) {
    for (Node* br : root->find_all("br")) {
        if (!br->parent() || br->closest_ancestor("pre")) continue;
        bool replaced = false;
        Node* next = skip_blank_siblings(br->next_sibling());
        while (next && next->is_element("br")) {
            replaced = true;
            Node* after = next->next_sibling();
            next->remove();
            next = skip_blank_siblings(after);
        }
        if (!replaced) continue;
        Node* paragraph = document.create_element("p");
        br->replace_with(paragraph);
        next = paragraph->next_sibling();
        while (next) {
            if (next->is_element("br")) {
                Node* following = skip_blank_siblings(next->next_sibling());
                if (following && following->is_element("br")) break;
            }
            if (!is_phrasing_content(*next)) break;
            Node* sibling = next->next_sibling();
            paragraph->append_child(next);
            next = sibling;
        }
        while (paragraph->last_child() && is_whitespace_node(*paragraph->last_child()))
            paragraph->last_child()->remove();
        if (paragraph->parent() && paragraph->parent()->is_element("p")) paragraph->parent()->set_tag("div");
    }
}

}  // namespace

void unwrap_noscript_images(Extraction& extraction) {
    dom::Node* root = extraction.document.root();
    for (Node* image : root->find_all("img")) {
        if (is_placeholder_image(*image)) image->remove();
    }
    for (Node* noscript : root->find_all("noscript")) {
        if (!noscript->parent()) continue;
        Node* content = noscript_content(extraction.document, *noscript);
        if (!is_single_image(*content)) continue;
        Node* previous = noscript->previous_element_sibling();
        if (!previous || !is_single_image(*previous)) continue;
        Node* old_image = previous->is_element("img") ? previous : previous->find_first("img");
        Node* new_image = content->find_first("img");
        if (!old_image || !new_image) continue;
        for (const auto& attribute : old_image->attributes()) {
            if (attribute.value.empty()) continue;
            if (attribute.name == "src" || attribute.name == "srcset" ||
                holds_image_address(attribute.value)) {
                if (new_image->attribute_or_empty(attribute.name) == attribute.value) continue;
                std::string name =
                    new_image->has_attribute(attribute.name) ? "data-old-" + attribute.name : attribute.name;
                new_image->set_attribute(name, attribute.value);
            }
        }
        previous->replace_with(content->first_element_child());
    }
}

void remove_scripts(Extraction& extraction) {
    for (Node* node : extraction.document.root()->find_all({"script", "noscript"})) node->remove();
}

void prepare_document(Extraction& extraction) {
    dom::Node* root = extraction.document.root();
    // A drawing's own style sheet is part of the picture, which keeps it.
    for (Node* style : root->find_all("style")) {
        if (style->name_space() != dom::Namespace::Svg) style->remove();
    }
    if (Node* body = extraction.document.body()) replace_break_chains(extraction.document, body);
    for (Node* font : root->find_all("font")) font->set_tag("span");
}

}  // namespace converter_core::readability
