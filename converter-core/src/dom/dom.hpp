#pragma once

// A small mutable HTML tree built from gumbo's parse tree. Every node of a document lives in the
// document's own storage and stays valid (and at the same address) until the document is
// destroyed, even after it has been taken out of the tree; nodes are handled as plain `Node*`.
// Nodes belong to one document; use `Document::clone` to copy a node from another document.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace converter_core::dom {

enum class NodeKind : std::uint8_t { Document, Element, Text, Comment, Doctype };

// The namespace of an element. Elements inside <svg> and <math> belong to SVG and MathML.
enum class Namespace : std::uint8_t { Html, Svg, MathMl };

struct Attribute {
    // Lower-case for HTML elements; SVG attributes keep their case ("viewBox"); attributes in the
    // xlink, xml and xmlns namespaces carry their prefix ("xlink:href").
    std::string name;
    std::string value;
};

// What a walk callback asks for after visiting a node.
enum class WalkAction : std::uint8_t {
    Continue,      // go on into the node's children
    SkipChildren,  // go on after the node, leaving its children unvisited
    Remove,        // detach the node (with its children) and go on after it
    Stop,          // end the walk
};

struct Tree;

class Node {
public:
    Node(Tree* tree, NodeKind kind) : tree_(tree), kind_(kind) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // --- kind and name ---
    NodeKind kind() const { return kind_; }
    bool is_element() const { return kind_ == NodeKind::Element; }
    bool is_text() const { return kind_ == NodeKind::Text; }
    bool is_comment() const { return kind_ == NodeKind::Comment; }
    // An element with this (lower-case) tag name.
    bool is_element(std::string_view tag) const { return kind_ == NodeKind::Element && name_ == tag; }
    // Element tag name, lower-case for HTML ("div"); SVG keeps its case ("foreignObject"); the
    // doctype's name for a doctype node; empty otherwise.
    const std::string& tag() const { return name_; }
    // Renames an element, keeping its attributes and children (a <div> becoming a <p>).
    void set_tag(std::string_view tag) { name_ = tag; }
    Namespace name_space() const { return namespace_; }
    void set_name_space(Namespace name_space) { namespace_ = name_space; }

    // --- text and comment nodes ---
    const std::string& data() const { return data_; }
    void set_data(std::string data) { data_ = std::move(data); }

    // --- attributes (elements) ---
    const std::vector<Attribute>& attributes() const { return attributes_; }
    // The attribute's value, or nullptr when the element has no such attribute.
    const std::string* attribute(std::string_view name) const;
    // The attribute's value, or the empty text when absent.
    std::string_view attribute_or_empty(std::string_view name) const;
    bool has_attribute(std::string_view name) const { return attribute(name) != nullptr; }
    // Sets the value, adding the attribute at the end when it is new.
    void set_attribute(std::string_view name, std::string value);
    // Returns whether the attribute was there.
    bool remove_attribute(std::string_view name);
    void clear_attributes() { attributes_.clear(); }

    // --- tree links ---
    Node* parent() const { return parent_; }
    Node* first_child() const { return first_child_; }
    Node* last_child() const { return last_child_; }
    Node* next_sibling() const { return next_sibling_; }
    Node* previous_sibling() const { return previous_sibling_; }
    Node* first_element_child() const;
    Node* last_element_child() const;
    Node* next_element_sibling() const;
    Node* previous_element_sibling() const;
    // Snapshots: safe to change the tree while going through them.
    std::vector<Node*> children() const;
    std::vector<Node*> element_children() const;
    bool has_children() const { return first_child_ != nullptr; }
    std::size_t child_count() const;
    // True when `other` is this node or lies below it.
    bool contains(const Node* other) const;
    // The nearest ancestor element with this tag (not the node itself), or nullptr.
    Node* closest_ancestor(std::string_view tag) const;

    // --- changing the tree; a node being inserted is first detached from where it was ---
    Node* append_child(Node* child);
    Node* prepend_child(Node* child);
    // Inserts `child` before `reference` (a child of this node); a null reference appends.
    Node* insert_before(Node* child, Node* reference);
    Node* insert_after(Node* child, Node* reference);
    // Detaches the node from its parent; it stays valid and can be inserted again.
    void remove();
    // Puts `replacement` where this node is and detaches this node.
    void replace_with(Node* replacement);
    // Puts `wrapper` where this node is and moves this node into it as its last child.
    Node* wrap(Node* wrapper);
    // Replaces this node by its children, in order.
    void unwrap();
    // Moves all children of this node to the end of `target`.
    void move_children_to(Node* target);
    void remove_children();

    // --- content ---
    // All descendant text in document order (no separators added).
    std::string text_content() const;
    void append_text_content(std::string& out) const;
    // Replaces the children by one text node (none for the empty text).
    void set_text_content(std::string_view text);

    // --- search and walks, in document order, below this node (not the node itself) ---
    std::vector<Node*> find_all(std::string_view tag) const;
    // Elements whose tag is any of `tags`.
    std::vector<Node*> find_all(std::initializer_list<std::string_view> tags) const;
    Node* find_first(std::string_view tag) const;
    // Visits this node and every node below it in document order. The callback may change the
    // visited node's attributes, tag and children; it must not detach other nodes except through
    // WalkAction::Remove.
    void walk(const std::function<WalkAction(Node&)>& visit);
    // The node after this one in document order within `scope`, or nullptr at the end.
    Node* next_in_tree(const Node* scope) const;
    // As next_in_tree, skipping this node's children.
    Node* next_in_tree_skipping_children(const Node* scope) const;

private:
    friend struct Tree;
    void link_before(Node* child, Node* reference);

    Tree* tree_;
    NodeKind kind_;
    Namespace namespace_ = Namespace::Html;
    std::string name_;
    std::string data_;
    std::vector<Attribute> attributes_;
    Node* parent_ = nullptr;
    Node* first_child_ = nullptr;
    Node* last_child_ = nullptr;
    Node* next_sibling_ = nullptr;
    Node* previous_sibling_ = nullptr;
};

// Storage of all nodes of one document; stable addresses.
struct Tree {
    std::deque<Node> nodes;
    Node* make(NodeKind kind) { return &nodes.emplace_back(this, kind); }
};

class Document {
public:
    // An empty document: a document node without children.
    Document();
    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Parses a whole page (the HTML5 rules: <html>, <head> and <body> always exist afterwards).
    static Document parse(std::string_view html);
    // Parses text as the content of a <body>: the parsed nodes become the children of root().
    static Document parse_fragment(std::string_view html);

    Node* root() const { return root_; }
    Node* document_element() const;  // <html>
    Node* head() const;
    Node* body() const;

    Node* create_element(std::string_view tag, Namespace name_space = Namespace::Html);
    Node* create_text(std::string_view text);
    Node* create_comment(std::string_view text);
    // Copies `node` (from this or any other document) into this document, detached.
    Node* clone(const Node* node, bool deep = true);
    // Parses text as body content into detached nodes of this document, in order.
    std::vector<Node*> parse_nodes(std::string_view html);
    // Replaces the children of `element` by the parsed text.
    void set_inner_html(Node* element, std::string_view html);

private:
    std::unique_ptr<Tree> tree_;
    Node* root_;
};

}  // namespace converter_core::dom
