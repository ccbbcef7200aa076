#include "engine/dom/parse_stability.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "engine/dom/depth_cap.hpp"

namespace converter_core::dom {
namespace {

// Start tags that close an open paragraph.
constexpr std::array<std::string_view, 40> kParagraphClosers = {
    "li",   "dd",  "dt", "address",  "article",    "aside",   "blockquote", "center", "details", "dialog",
    "dir",  "div", "dl", "fieldset", "figcaption", "figure",  "footer",     "header", "hgroup",  "main",
    "menu", "nav", "ol", "p",        "section",    "summary", "ul",         "h1",     "h2",      "h3",
    "h4",   "h5",  "h6", "pre",      "listing",    "form",    "table",      "hr",     "xmp",     "plaintext"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The parents the parser gives each table part.
bool table_part_in_place(const Node& node) {
    const Node* parent = node.parent();
    auto parent_is = [&](std::initializer_list<std::string_view> tags) {
        if (!parent || !parent->is_element() || parent->name_space() != Namespace::Html) return false;
        return std::find(tags.begin(), tags.end(), parent->tag()) != tags.end();
    };
    const std::string& tag = node.tag();
    if (tag == "td" || tag == "th") return parent_is({"tr"});
    if (tag == "tr") return parent_is({"tbody", "thead", "tfoot"});
    if (tag == "tbody" || tag == "thead" || tag == "tfoot" || tag == "caption" || tag == "colgroup")
        return parent_is({"table"});
    if (tag == "col") return parent_is({"colgroup"});
    return true;
}

// What the parser puts directly into a table or its row groups: table parts and white space.
bool table_child_in_place(const Node& child) {
    const Node* parent = child.parent();
    if (!parent || !parent->is_element() || parent->name_space() != Namespace::Html) return true;
    const std::string& tag = parent->tag();
    if (tag != "table" && tag != "tbody" && tag != "thead" && tag != "tfoot" && tag != "tr") return true;
    if (child.is_text()) return child.data().find_first_not_of(" \t\n\f\r") == std::string::npos;
    if (!child.is_element()) return true;
    if (child.name_space() != Namespace::Html) return false;
    return child.tag() == "td" || child.tag() == "th" || child.tag() == "tr" || child.tag() == "tbody" ||
           child.tag() == "thead" || child.tag() == "tfoot" || child.tag() == "caption" ||
           child.tag() == "colgroup" || child.tag() == "template" || child.tag() == "script" ||
           child.tag() == "style";
}

// What an element lies in, as far as the parser's rules below look.
struct Context {
    bool paragraph = false;
    bool link = false;
    bool nobr = false;
    bool button = false;
    bool list_item = false;        // an li with no list opened since
    bool definition_item = false;  // a dd or dt with no dl opened since
};

// Elements the parser treats apart (form pointer, select and text-area modes, frames): a tree
// holding one is parsed again rather than judged.
constexpr std::array<std::string_view, 10> kParsedApart = {
    "form", "select", "option", "optgroup", "textarea", "frameset", "frame", "html", "head", "body"};

bool is_heading(std::string_view tag) {
    return tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6';
}

bool html_element_in_place(const Node& element, const Context& context) {
    const std::string& tag = element.tag();
    if (is_one_of(kParsedApart, tag)) return false;
    if (context.paragraph && is_one_of(kParagraphClosers, tag)) return false;
    if ((context.link && tag == "a") || (context.nobr && tag == "nobr") ||
        (context.button && tag == "button"))
        return false;
    if (context.list_item && tag == "li") return false;
    if (context.definition_item && (tag == "dd" || tag == "dt")) return false;
    // A heading start tag closes a heading that is the current element.
    const Node* parent = element.parent();
    if (is_heading(tag) && parent && parent->is_element() && parent->name_space() == Namespace::Html &&
        is_heading(parent->tag())) {
        return false;
    }
    return true;
}

Context context_below(const Node& element, Context context) {
    const std::string& tag = element.tag();
    if (tag == "p") context.paragraph = true;
    if (tag == "a") context.link = true;
    if (tag == "nobr") context.nobr = true;
    if (tag == "button") context.button = true;
    if (tag == "li") context.list_item = true;
    if (tag == "ul" || tag == "ol" || tag == "menu") context.list_item = false;
    if (tag == "dd" || tag == "dt") context.definition_item = true;
    if (tag == "dl") context.definition_item = false;
    // A table starts afresh: a paragraph or list item outside it is out of scope inside it.
    if (tag == "table" || tag == "td" || tag == "th" || tag == "caption") {
        context.paragraph = false;
        context.button = false;
        context.list_item = false;
        context.definition_item = false;
    }
    return context;
}

// Foreign content is entered only through <svg> and <math>, and HTML inside it only through
// the integration points.
bool namespace_change_in_place(const Node& parent, const Node& child) {
    const Namespace outer = parent.is_element() ? parent.name_space() : Namespace::Html;
    const Namespace inner = child.name_space();
    if (outer == inner) return true;
    if (outer == Namespace::Html) {
        return (inner == Namespace::Svg && child.tag() == "svg") ||
               (inner == Namespace::MathMl && child.tag() == "math");
    }
    if (inner != Namespace::Html) return false;
    const std::string& tag = parent.tag();
    if (outer == Namespace::Svg) return tag == "foreignObject" || tag == "desc" || tag == "title";
    return tag == "mi" || tag == "mo" || tag == "mn" || tag == "ms" || tag == "mtext";
}

}  // namespace

bool parses_back_unchanged(const Node& root) {
    // Depth first, each open element with what it lies in.
    struct Open {
        const Node* node;
        std::size_t depth;
        Context context;
    };
    std::vector<Open> stack{{&root, 0, {}}};
    while (!stack.empty()) {
        const Open open = stack.back();
        stack.pop_back();
        for (const Node* child = open.node->first_child(); child; child = child->next_sibling()) {
            if (!table_child_in_place(*child)) return false;
            if (!child->is_element()) continue;
            if (!namespace_change_in_place(*open.node, *child)) return false;
            if (open.depth + 1 >= kMaxElementDepth / 2) return false;
            Context context = open.context;
            if (child->name_space() == Namespace::Html) {
                if (!table_part_in_place(*child) || !html_element_in_place(*child, open.context))
                    return false;
                context = context_below(*child, open.context);
            }
            if (child->has_children()) stack.push_back({child, open.depth + 1, context});
        }
    }
    return true;
}

}  // namespace converter_core::dom
