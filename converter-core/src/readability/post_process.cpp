// Last touches on the article: absolute addresses, flattened wrappers, and classes dropped.

#include <algorithm>

#include "engine/net/url.hpp"
#include "engine/readability/extraction.hpp"
#include "engine/readability/node_rules.hpp"
#include "engine/readability/patterns.hpp"
#include "engine/readability/text.hpp"

namespace converter_core::readability {
namespace {

// `base` stays empty when neither the page address nor a <base> could be parsed; addresses are
// then returned unchanged. `base_is_document` turns false once a <base> has moved the base away
// from the page.
struct AddressResolver {
    std::optional<Url> base;
    bool base_is_document = true;

    std::string absolute(const std::string& address) const {
        // While the base is the page itself, "#note" points into the article and must stay short.
        // Under a different <base> it is resolved like other addresses.
        if (base_is_document && address.starts_with('#')) return address;
        if (!base) return address;
        auto resolved = base->resolve(address);
        return resolved ? resolved->href() : address;
    }
};

AddressResolver make_resolver(const dom::Document& document, std::string_view document_url) {
    AddressResolver resolver;
    auto parsed = Url::parse(document_url);
    if (parsed) resolver.base = *parsed;
    for (const Node* base : document.root()->find_all("base")) {
        const std::string* href = base->attribute("href");
        if (!href) continue;
        // A relative <base> is resolved against the page address; without one it has to be a full
        // address by itself.
        auto resolved = resolver.base ? resolver.base->resolve(*href) : Url::parse(*href);
        // A <base> that merely repeats the page address changes nothing, so fragments stay as they
        // are.
        if (resolved && (!resolver.base || resolved->href() != resolver.base->href())) {
            resolver.base = *resolved;
            resolver.base_is_document = false;
        }
        // The first <base> with an href settles the matter, even if its address cannot be
        // resolved; those without an href were passed over above.
        break;
    }
    return resolver;
}

// Rewrites group 1 of each match and copies the rest as it stands. In "a.jpg 1x, b.jpg 2x" the
// first match is "a.jpg 1x," and moves `position` to 9; the next starts at 10, so the blank
// between them is copied, and it ends at 18, the end of the string.
std::string absolute_srcset(const AddressResolver& resolver, const std::string& srcset) {
    std::string out;
    re2::StringPiece input(srcset);
    re2::StringPiece groups[4];
    std::size_t position = 0;
    while (position <= srcset.size() &&
           patterns().srcset_candidate.Match(input, position, srcset.size(), RE2::UNANCHORED, groups, 4)) {
        // The groups point into the buffer of `srcset`, so subtracting its start gives an offset.
        const auto start = static_cast<std::size_t>(groups[0].data() - srcset.data());
        out.append(srcset, position, start - position);
        out += resolver.absolute(std::string(groups[1].data(), groups[1].size()));
        // The size is optional: for a plain "a.jpg" the group took no part in the match and its
        // pointer is null.
        if (groups[2].data()) out.append(groups[2].data(), groups[2].size());
        out.append(groups[3].data(), groups[3].size());
        position = start + groups[0].size();
        // Keeps the loop moving should the expression ever be changed to allow an empty match; now
        // it needs at least one character.
        if (groups[0].empty()) ++position;
    }
    if (position < srcset.size()) out.append(srcset, position, std::string::npos);
    return out;
}

void fix_relative_addresses(dom::Document& document, Node* article, const AddressResolver& resolver) {
    for (Node* link : article->find_all("a")) {
        const std::string* href = link->attribute("href");
        if (!href || href->empty()) continue;
        if (href->starts_with("javascript:")) {
            // Script links do nothing once scripts are gone: keep only what they hold (in a
            // drawing, its own elements, so that no HTML element lands inside the drawing).
            if (link->name_space() != dom::Namespace::Html) {
                link->unwrap();
            } else if (link->first_child() && link->first_child() == link->last_child() &&
                       link->first_child()->is_text()) {
                link->replace_with(document.create_text(link->text_content()));
            } else {
                // Takes links with several children or a non-text child, and also empty ones,
                // which leave an empty <span>.
                Node* span = document.create_element("span");
                link->move_children_to(span);
                link->replace_with(span);
            }
            continue;
        }
        // absolute() returns a string of its own, so the new value is complete before the
        // attribute it was read from is overwritten.
        link->set_attribute("href", resolver.absolute(*href));
    }
    for (Node* media : article->find_all({"img", "picture", "figure", "video", "audio", "source"})) {
        for (const char* name : {"src", "poster"}) {
            const std::string* value = media->attribute(name);
            if (value && !value->empty()) media->set_attribute(name, resolver.absolute(*value));
        }
        // Looked up only after src and poster are written, so no pointer to an attribute value is
        // held across set_attribute.
        const std::string* srcset = media->attribute("srcset");
        if (srcset && !srcset->empty()) media->set_attribute("srcset", absolute_srcset(resolver, *srcset));
    }
}

void simplify_nested_elements(Node* article) {
    Node* node = article;
    while (node) {
        // A node without a parent can be neither removed nor replaced, so a detached top node is
        // left alone. The id test spares the extractor's own page container.
        if (node->parent() && tag_is_one_of(*node, {"div", "section"}) &&
            !node->attribute_or_empty("id").starts_with("readability")) {
            if (is_element_without_content(*node)) {
                node = remove_and_get_next(node);
                continue;
            }
            if (has_single_tag_inside(*node, "div") || has_single_tag_inside(*node, "section")) {
                Node* child = node->first_element_child();
                // The wrapper's attributes win: <div id="a" class="x"> around <section class="y">
                // leaves a <section> with id "a" and class "x".
                for (const auto& attribute : node->attributes())
                    child->set_attribute(attribute.name, attribute.value);
                node->replace_with(child);
                // The child is examined again before the walk moves on, so three nested <div>
                // around a <p> shrink to one in two turns.
                node = child;
                continue;
            }
        }
        node = next_element(node);
    }
}

// The element's classes but for those the options keep.
void clean_element_classes(const ReadabilityOptions& options, Node* node) {
    const std::string* classes = node->attribute("class");
    if (!classes) return;
    std::string kept;
    std::size_t start = 0;
    const std::string& text = *classes;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && !space_length_at(text, end)) ++end;
        // A view into the attribute's own value, which is why the result is gathered in `kept` and
        // written back only after the loop.
        std::string_view name(text.data() + start, end - start);
        if (!name.empty() && std::find(options.classes_to_preserve.begin(), options.classes_to_preserve.end(),
                                       name) != options.classes_to_preserve.end()) {
            if (!kept.empty()) kept += ' ';
            kept += name;
        }
        // Steps over the white space by its length in bytes, as one such character may take
        // several. Runs of blanks yield empty names, which the test above drops.
        start = end < text.size() ? end + space_length_at(text, end) : end;
    }
    if (kept.empty()) {
        node->remove_attribute("class");
    } else {
        node->set_attribute("class", kept);
    }
}

// Classes go but for those kept by the options; a drawing keeps its own, which its style sheet
// colours it by.
void clean_classes(const ReadabilityOptions& options, Node* article) {
    for (Node* node = article; node;) {
        if (node->is_element() && node->tag() == "svg") {
            node = node->next_in_tree_skipping_children(article);
            continue;
        }
        if (node->is_element()) clean_element_classes(options, node);
        node = node->next_in_tree(article);
    }
}

}  // namespace

// The <base> is looked up in the whole document because the article is only a part of it. Classes
// are cleaned after flattening, which copies a wrapper's class onto its child, so the clean-up
// sees the final attributes.
void post_process_article(Extraction& extraction, dom::Node* article, std::string_view document_url) {
    fix_relative_addresses(extraction.document, article, make_resolver(extraction.document, document_url));
    simplify_nested_elements(article);
    if (!extraction.options.keep_classes) clean_classes(extraction.options, article);
}

}  // namespace converter_core::readability
