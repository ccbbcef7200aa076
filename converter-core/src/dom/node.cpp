/*
 * Links nodes into and out of the tree, reads them back in document order and keeps their
 * attributes. The insertions go through link_before, which detaches the child with remove before
 * it sets new links, so a node has one parent at most. Searches and text collection step with
 * next_in_tree and take the starting node as scope, so they never leave its subtree. Taking a node
 * out changes links and nothing else: the node, its data and its own children stay in the
 * document's storage.
 */
#include <algorithm>

#include "engine/dom/dom.hpp"

namespace converter_core::dom {

// Compares names exactly, without folding case. The pointer leads into attributes_, so adding or
// removing an attribute can leave it dangling; setting the value of an existing one does not.
const std::string* Node::attribute(std::string_view name) const {
    for (const auto& attribute : attributes_) {
        if (attribute.name == name) return &attribute.value;
    }
    return nullptr;
}

// An absent attribute and one with an empty value look the same here; use attribute or
// has_attribute to tell them apart. The view lasts no longer than the stored value does.
std::string_view Node::attribute_or_empty(std::string_view name) const {
    const std::string* value = attribute(name);
    return value ? std::string_view(*value) : std::string_view();
}

void Node::set_attribute(std::string_view name, std::string value) {
    for (auto& attribute : attributes_) {
        if (attribute.name == name) {
            // Overwriting in place keeps the attribute's position, so the order seen by the
            // serialiser does not change.
            attribute.value = std::move(value);
            return;
        }
    }
    attributes_.push_back({std::string(name), std::move(value)});
}

bool Node::remove_attribute(std::string_view name) {
    auto found = std::find_if(attributes_.begin(), attributes_.end(),
                              [&](const Attribute& attribute) { return attribute.name == name; });
    if (found == attributes_.end()) return false;
    attributes_.erase(found);
    return true;
}

Node* Node::first_element_child() const {
    Node* child = first_child_;
    while (child && !child->is_element()) child = child->next_sibling_;
    return child;
}

Node* Node::last_element_child() const {
    Node* child = last_child_;
    while (child && !child->is_element()) child = child->previous_sibling_;
    return child;
}

Node* Node::next_element_sibling() const {
    Node* sibling = next_sibling_;
    while (sibling && !sibling->is_element()) sibling = sibling->next_sibling_;
    return sibling;
}

Node* Node::previous_element_sibling() const {
    Node* sibling = previous_sibling_;
    while (sibling && !sibling->is_element()) sibling = sibling->previous_sibling_;
    return sibling;
}

std::vector<Node*> Node::children() const {
    std::vector<Node*> result;
    for (Node* child = first_child_; child; child = child->next_sibling_) result.push_back(child);
    return result;
}

std::vector<Node*> Node::element_children() const {
    std::vector<Node*> result;
    for (Node* child = first_child_; child; child = child->next_sibling_) {
        if (child->is_element()) result.push_back(child);
    }
    return result;
}

std::size_t Node::child_count() const {
    std::size_t count = 0;
    for (Node* child = first_child_; child; child = child->next_sibling_) ++count;
    return count;
}

// Climbs from `other` towards the root instead of searching downwards, so the cost is the depth of
// `other` and not the size of this subtree. A null `other` gives false.
bool Node::contains(const Node* other) const {
    for (const Node* node = other; node; node = node->parent_) {
        if (node == this) return true;
    }
    return false;
}

Node* Node::closest_ancestor(std::string_view tag) const {
    for (Node* node = parent_; node; node = node->parent_) {
        if (node->is_element(tag)) return node;
    }
    return nullptr;
}

// Makes `child` a child of this node, just before `reference`, or last when that is null.
// `reference` must be a child of this node and must differ from `child`. With children A, B, C,
// link_before(C, A) first leaves A, B, then sets C's next to A and first_child_ to C, giving C, A,
// B.
void Node::link_before(Node* child, Node* reference) {
    // Must come before any link is read: when `child` already sits next to `reference`, or is the
    // last child, detaching it changes the very pointers used below.
    child->remove();
    child->parent_ = this;
    child->next_sibling_ = reference;
    child->previous_sibling_ = reference ? reference->previous_sibling_ : last_child_;
    if (child->previous_sibling_) {
        child->previous_sibling_->next_sibling_ = child;
    } else {
        first_child_ = child;
    }
    if (reference) {
        reference->previous_sibling_ = child;
    } else {
        last_child_ = child;
    }
}

Node* Node::append_child(Node* child) {
    link_before(child, nullptr);
    return child;
}

Node* Node::prepend_child(Node* child) {
    // Without this test the first child would be passed as its own reference and end up linked to
    // itself.
    if (child == first_child_) return child;
    link_before(child, first_child_);
    return child;
}

Node* Node::insert_before(Node* child, Node* reference) {
    // Putting a node before itself means leaving it where it is; link_before cannot take the same
    // node twice.
    if (child == reference) return child;
    link_before(child, reference);
    return child;
}

Node* Node::insert_after(Node* child, Node* reference) {
    if (child == reference) return child;
    // Works as an insertion before the next sibling; after the last child that is null, which
    // appends. A null `reference` puts the child first, the mirror of insert_before, where null
    // means last.
    link_before(child, reference ? reference->next_sibling_ : first_child_);
    return child;
}

void Node::remove() {
    // A node without a parent has no siblings to repair, so removing it twice does no harm.
    if (!parent_) return;
    if (previous_sibling_) {
        previous_sibling_->next_sibling_ = next_sibling_;
    } else {
        parent_->first_child_ = next_sibling_;
    }
    if (next_sibling_) {
        next_sibling_->previous_sibling_ = previous_sibling_;
    } else {
        parent_->last_child_ = previous_sibling_;
    }
    // Cleared last, since the repairs above need the old links. Code that steps through siblings
    // has to fetch the next one before it calls remove.
    parent_ = nullptr;
    next_sibling_ = nullptr;
    previous_sibling_ = nullptr;
}

void Node::replace_with(Node* replacement) {
    if (replacement == this || !parent_) return;
    // The replacement goes in while this node still marks the place; after remove the position
    // would be lost.
    parent_->insert_before(replacement, this);
    remove();
}

Node* Node::wrap(Node* wrapper) {
    // The wrapper takes the place first, because append_child then detaches this node from its
    // parent. If this node has no parent, the wrapper stays where it was and simply receives the
    // node after its existing children.
    if (parent_) parent_->insert_before(wrapper, this);
    wrapper->append_child(this);
    return wrapper;
}

// Each insertion takes the first child away from this node, which ends the loop, and lands just
// before this node, which keeps the order. A node holding x, y between A and B turns into A, x, y,
// B. A node without a parent is left as it is.
void Node::unwrap() {
    if (!parent_) return;
    while (first_child_) parent_->insert_before(first_child_, this);
    remove();
}

// Ends because each append takes the first child away from here, so `target` must be neither this
// node nor one below it.
void Node::move_children_to(Node* target) {
    while (first_child_) target->append_child(first_child_);
}

void Node::remove_children() {
    while (first_child_) first_child_->remove();
}

// A text node gives its own data; for other kinds the text nodes below are joined, and comments
// add nothing. Appending to `out` lets a caller gather several nodes in one string.
void Node::append_text_content(std::string& out) const {
    if (kind_ == NodeKind::Text) {
        out += data_;
        return;
    }
    for (const Node* node = first_child_; node; node = node->next_in_tree(this)) {
        if (node->kind_ == NodeKind::Text) out += node->data_;
    }
}

std::string Node::text_content() const {
    std::string out;
    append_text_content(out);
    return out;
}

void Node::set_text_content(std::string_view text) {
    // `text` may be a view into the data of a child removed here, since removed nodes keep their
    // data and making a new node does not move them.
    remove_children();
    if (text.empty()) return;
    Node* node = tree_->make(NodeKind::Text);
    node->data_ = text;
    append_child(node);
}

Node* Node::next_in_tree(const Node* scope) const {
    if (first_child_) return first_child_;
    return next_in_tree_skipping_children(scope);
}

// Climbs until some node on the way has a next sibling. In a scope holding p and b, with one text
// inside p, the step from the text finds no sibling, climbs to p and returns b. Reaching `scope`
// ends it before the scope's own siblings are looked at, so `scope` must be this node or an
// ancestor.
Node* Node::next_in_tree_skipping_children(const Node* scope) const {
    for (const Node* node = this; node && node != scope; node = node->parent_) {
        if (node->next_sibling_) return node->next_sibling_;
    }
    return nullptr;
}

std::vector<Node*> Node::find_all(std::string_view tag) const {
    std::vector<Node*> result;
    for (Node* node = first_child_; node; node = node->next_in_tree(this)) {
        if (node->is_element(tag)) result.push_back(node);
    }
    return result;
}

std::vector<Node*> Node::find_all(std::initializer_list<std::string_view> tags) const {
    std::vector<Node*> result;
    for (Node* node = first_child_; node; node = node->next_in_tree(this)) {
        if (node->is_element() && std::find(tags.begin(), tags.end(), node->name_) != tags.end()) {
            result.push_back(node);
        }
    }
    return result;
}

Node* Node::find_first(std::string_view tag) const {
    for (Node* node = first_child_; node; node = node->next_in_tree(this)) {
        if (node->is_element(tag)) return node;
    }
    return nullptr;
}

void Node::walk(const std::function<WalkAction(Node&)>& visit) {
    Node* node = this;
    while (node) {
        // The next node is worked out after the callback returns, so children it added or removed
        // are taken into account.
        switch (visit(*node)) {
            case WalkAction::Stop:
                return;
            case WalkAction::Continue:
                node = node->next_in_tree(this);
                break;
            case WalkAction::SkipChildren:
                node = node->next_in_tree_skipping_children(this);
                break;
            case WalkAction::Remove: {
                // Removing the starting node takes the whole walked subtree away, so nothing is
                // left to visit.
                if (node == this) {
                    remove();
                    return;
                }
                // Fetched before the removal, which clears the sibling and parent links the step
                // depends on.
                Node* next = node->next_in_tree_skipping_children(this);
                node->remove();
                node = next;
                break;
            }
        }
    }
}

}  // namespace converter_core::dom
