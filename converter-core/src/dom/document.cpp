/*
 * Turns HTML text into the engine's own node tree and makes, copies and replaces nodes in it. A
 * parse first flattens deep nesting, runs gumbo over the result, and then copies gumbo's nodes
 * into a Tree, after which the gumbo output is released. Every node is made by the Tree of one
 * Document, so markup parsed for an existing document goes through a temporary Document and is
 * cloned across. Nodes that are created or cloned start without a parent until the caller attaches
 * them.
 */
#include <gumbo.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/ascii_text.hpp"
#include "engine/dom/depth_cap.hpp"
#include "engine/dom/dom.hpp"

namespace converter_core::dom {
namespace {

// Holds only a pointer to the options, which therefore have to outlive the output.
struct GumboOutputDeleter {
    const GumboOptions* options;
    void operator()(GumboOutput* output) const { gumbo_destroy_output(options, output); }
};
using GumboOutputOwner = std::unique_ptr<GumboOutput, GumboOutputDeleter>;

Namespace namespace_of(GumboNamespaceEnum name_space) {
    switch (name_space) {
        case GUMBO_NAMESPACE_SVG:
            return Namespace::Svg;
        case GUMBO_NAMESPACE_MATHML:
            return Namespace::MathMl;
        case GUMBO_NAMESPACE_HTML:
            break;
    }
    return Namespace::Html;
}

// Finds the name in order of exactness: the SVG spelling with its capitals, then gumbo's name for
// a known tag, then the source text in lower case. An element the parser added itself has no
// source text and gets its name from the known tag.
std::string element_name(const GumboElement& element) {
    GumboStringPiece original = element.original_tag;
    // Cuts the local copy from the whole tag down to its name, "<DIV id=a>" to "DIV"; the parse
    // itself is not changed.
    if (original.data && original.length > 0) gumbo_tag_from_original_text(&original);
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG && original.data && original.length > 0) {
        // Gives null for SVG names without special capitals; "FOREIGNOBJECT" comes back as
        // "foreignObject".
        if (const char* adjusted = gumbo_normalize_svg_tagname(&original)) return adjusted;
    }
    if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
    return original.data ? quirevane::common::lower_ascii(std::string_view(original.data, original.length))
                         : std::string();
}

// Gumbo splits the prefix of such attributes off into the namespace, so it is put back here:
// "href" in the XLink namespace becomes "xlink:href" again. A plain "xmlns" is its own whole name
// and gets no prefix.
std::string attribute_name(const GumboAttribute& attribute) {
    std::string name = attribute.name;
    switch (attribute.attr_namespace) {
        case GUMBO_ATTR_NAMESPACE_XLINK:
            return "xlink:" + name;
        case GUMBO_ATTR_NAMESPACE_XML:
            return "xml:" + name;
        case GUMBO_ATTR_NAMESPACE_XMLNS:
            return name == "xmlns" ? name : "xmlns:" + name;
        case GUMBO_ATTR_NAMESPACE_NONE:
            break;
    }
    return name;
}

// Copies gumbo's children of `source` below `target`, without recursion so that deeply nested
// pages cannot exhaust the stack.
void copy_children(Tree& tree, const GumboVector& source_children, Node* target) {
    // One level of the walk: a child list, the index of the next child to copy and the node its
    // copies go under.
    struct Pending {
        const GumboVector* children;
        unsigned int next;
        Node* parent;
    };
    std::vector<Pending> stack{{&source_children, 0, target}};
    while (!stack.empty()) {
        Pending& top = stack.back();
        if (top.next >= top.children->length) {
            stack.pop_back();
            continue;
        }
        // The index moves on before any push, so the walk resumes at the next sibling once this
        // child's own children are done.
        const auto* source = static_cast<const GumboNode*>(top.children->data[top.next++]);
        Node* parent = top.parent;
        switch (source->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const GumboElement& element = source->v.element;
                Node* node = parent->append_child(tree.make(NodeKind::Element));
                node->set_tag(element_name(element));
                node->set_name_space(namespace_of(element.tag_namespace));
                for (unsigned int i = 0; i < element.attributes.length; ++i) {
                    const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
                    node->set_attribute(attribute_name(*attribute), attribute->value);
                }
                // The push can move the stack's storage and leave top dangling, so top must not be
                // used after it.
                if (element.children.length > 0) stack.push_back({&element.children, 0, node});
                break;
            }
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE: {
                Node* last = parent->last_child();
                // Neighbouring text, CDATA and white space are joined, so a parse does not leave
                // two Text nodes side by side.
                if (last && last->is_text()) {
                    last->set_data(last->data() + source->v.text.text);
                } else {
                    Node* node = parent->append_child(tree.make(NodeKind::Text));
                    node->set_data(source->v.text.text);
                }
                break;
            }
            case GUMBO_NODE_COMMENT: {
                Node* node = parent->append_child(tree.make(NodeKind::Comment));
                node->set_data(source->v.text.text);
                break;
            }
            case GUMBO_NODE_DOCUMENT:
                break;
        }
    }
}

// Owns the parse and the flattened text it points into.
struct GumboParse {
    // Declared before output so that it is destroyed after it.
    std::optional<std::string> flattened;
    GumboOutputOwner output;
};

// The caller's options are kept by address in the result's deleter, so they must be declared
// before the result and not be a temporary.
GumboParse run_gumbo(std::string_view html, const GumboOptions& options) {
    GumboParse parse{flatten_deep_nesting(html), GumboOutputOwner(nullptr, GumboOutputDeleter{&options})};
    const std::string_view text = parse.flattened ? std::string_view(*parse.flattened) : html;
    parse.output.reset(gumbo_parse_with_options(&options, text.data(), text.size()));
    return parse;
}

// Looks at direct children only and returns the first match. A null parent gives null, which lets
// head() and body() work on a document without an <html> element.
Node* child_element(const Node* parent, std::string_view tag) {
    if (!parent) return nullptr;
    for (Node* child = parent->first_child(); child; child = child->next_sibling()) {
        if (child->is_element(tag)) return child;
    }
    return nullptr;
}

}  // namespace

// root_ is made by tree_, so tree_ has to come first among the class's members.
Document::Document() : tree_(std::make_unique<Tree>()), root_(tree_->make(NodeKind::Document)) {}

Document Document::parse(std::string_view html) {
    GumboOptions options = kGumboDefaultOptions;
    // Zero keeps gumbo from collecting parse errors; the text is still parsed to its end.
    options.max_errors = 0;
    GumboParse parse = run_gumbo(html, options);
    Document document;
    const GumboDocument& source = parse.output->document->v.document;
    if (source.has_doctype) {
        Node* doctype = document.root_->append_child(document.tree_->make(NodeKind::Doctype));
        // Only the doctype's name is carried over, not its public and system identifiers.
        doctype->set_tag(source.name ? source.name : "html");
    }
    copy_children(*document.tree_, source.children, document.root_);
    return document;
}

Document Document::parse_fragment(std::string_view html) {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    // The text is read as if it stood inside <body>: "<td>x</td>" gives just the text "x", and the
    // nodes land directly below the root, so document_element() finds nothing in the result.
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    GumboParse parse = run_gumbo(html, options);
    Document document;
    // In fragment mode gumbo hangs the parsed nodes below a synthetic <html> element.
    copy_children(*document.tree_, parse.output->root->v.element.children, document.root_);
    return document;
}

Node* Document::document_element() const {
    return child_element(root_, "html");
}
Node* Document::head() const {
    return child_element(document_element(), "head");
}
Node* Document::body() const {
    return child_element(document_element(), "body");
}

Node* Document::create_element(std::string_view tag, Namespace name_space) {
    Node* node = tree_->make(NodeKind::Element);
    node->set_tag(tag);
    node->set_name_space(name_space);
    return node;
}

Node* Document::create_text(std::string_view text) {
    Node* node = tree_->make(NodeKind::Text);
    node->set_data(std::string(text));
    return node;
}

Node* Document::create_comment(std::string_view text) {
    Node* node = tree_->make(NodeKind::Comment);
    node->set_data(std::string(text));
    return node;
}

// The source may belong to another Document, as the copy is always made in this one's tree. A
// shallow copy still has the tag, namespace, data and attributes.
Node* Document::clone(const Node* node, bool deep) {
    auto copy_one = [this](const Node* source) {
        Node* copy = tree_->make(source->kind());
        copy->set_tag(source->tag());
        copy->set_name_space(source->name_space());
        copy->set_data(source->data());
        for (const auto& attribute : source->attributes())
            copy->set_attribute(attribute.name, attribute.value);
        return copy;
    };
    Node* top = copy_one(node);
    if (!deep) return top;
    // Walk the source in document order, keeping the copy of each source node's parent.
    std::vector<std::pair<const Node*, Node*>> open{{node, top}};
    for (const Node* source = node->first_child(); source; source = source->next_in_tree(node)) {
        while (open.back().first != source->parent()) open.pop_back();
        Node* copy = open.back().second->append_child(copy_one(source));
        // Only a node with children can be the parent of a later one, so leaves are not stacked.
        if (source->has_children()) open.emplace_back(source, copy);
    }
    return top;
}

std::vector<Node*> Document::parse_nodes(std::string_view html) {
    Document fragment = parse_fragment(html);
    std::vector<Node*> nodes;
    for (Node* child = fragment.root()->first_child(); child; child = child->next_sibling()) {
        // The fragment's tree ends with this function, so its nodes cannot be handed out
        // themselves; the clones live in this document's tree.
        nodes.push_back(clone(child));
    }
    return nodes;
}

// The element has to belong to this document, because the new children are made in its tree. Empty
// html just leaves the element without children.
void Document::set_inner_html(Node* element, std::string_view html) {
    element->remove_children();
    for (Node* node : parse_nodes(html)) element->append_child(node);
}

}  // namespace converter_core::dom
