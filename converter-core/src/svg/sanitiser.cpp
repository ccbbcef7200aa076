#include "engine/svg/sanitiser.hpp"

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/ascii_text.hpp"
#include "engine/pictures/data_url.hpp"
#include "engine/svg/animation_end_state.hpp"
#include "engine/svg/conditional_branches.hpp"
#include "engine/svg/drawn_names.hpp"
#include "engine/svg/foreign_objects.hpp"
#include "engine/svg/outside_references.hpp"
#include "engine/svg/schema_validity.hpp"
#include "engine/svg/style_values.hpp"
#include "engine/svg/text.hpp"
#include "engine/svg/unique_ids.hpp"
#include "engine/xml/xml_handles.hpp"
#include "engine/xml/xml_loading.hpp"

namespace converter_core {
namespace {

// Lower case: a name is matched whatever its case, as a reader that folds case would see it.
constexpr std::array<std::string_view, 6> dropped_elements = {"script", "foreignobject", "iframe",
                                                              "object", "embed",         "handler"};
constexpr std::array<std::string_view, 7> animation_elements = {
    "set", "animate", "animatemotion", "animatetransform", "animatecolor", "discard", "mpath"};

std::string_view namespace_of(const xmlNode* node) {
    return node->ns ? xml_view(node->ns->href) : "";
}

bool is_link_attribute(std::string_view local_name) {
    return local_name == "href" || local_name == "src" || local_name == "base";
}

bool is_dropped_element(const xmlNode* element) {
    const std::string name = quirevane::common::lower_ascii(xml_view(element->name));
    for (std::string_view dropped : dropped_elements) {
        if (name == dropped) return true;
    }
    if (name == "style") return loads_from_outside(xml_text_of(element));
    // Readers animate a picture (and an animation could turn a link into javascript: after the
    // picture is checked); a book shows the still it ends on (svg/animation_end_state.hpp).
    if (std::find(animation_elements.begin(), animation_elements.end(), name) != animation_elements.end())
        return true;
    return !is_drawn_element(name);
}

// Whether an attribute of another namespace is kept: the link and the white-space and language
// rules of XML, which the engine and readers read alike. Those of drawing programs and of
// metadata go.
bool is_drawn_namespaced_attribute(const xmlAttr* attribute, std::string_view local) {
    const std::string_view name_space = xml_view(attribute->ns->href);
    if (name_space == xlink_namespace) return local == "href";
    return name_space == xml_namespace && (local == "space" || local == "lang");
}

// Drops the attributes that run something or reach outside, and those the drawing engine does not
// paint as readers do; a style attribute keeps the declarations of drawn properties.
void clean_attributes(xmlNode* element) {
    std::vector<xmlAttr*> removed;
    for (xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        const std::string value = xml_text_of(attribute);
        const std::string local = quirevane::common::lower_ascii(xml_view(attribute->name));
        if (local.starts_with("on") ||
            (is_link_attribute(local) && !is_allowed_reference(xml_view(element->name), value)) ||
            loads_from_outside(value) || compact_lowered_starts_with(value, "javascript:") ||
            !(attribute->ns ? is_drawn_namespaced_attribute(attribute, local) : is_drawn_attribute(local))) {
            removed.push_back(attribute);
        } else if (is_link_attribute(local) && compact_lowered_starts_with(value, "data:image/jpg")) {
            // A common misspelling of JPEG's type, which readers read as JPEG: written as its own.
            const std::string address = address_as_read(value);
            const std::string spelt =
                "data:image/jpeg" + address.substr(std::string_view("data:image/jpg").size());
            xmlSetNsProp(element, attribute->ns, attribute->name, BAD_CAST spelt.c_str());
        } else if (local == "style" && !attribute->ns) {
            const std::string kept = with_only_drawn_declarations(value);
            if (kept != value) xmlSetProp(element, attribute->name, BAD_CAST kept.c_str());
        }
    }
    for (xmlAttr* attribute : removed) xmlRemoveProp(attribute);
}

bool is_text(const xmlNode* node) {
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// A reader's style sheet is the text directly inside its <style>: anything else there goes first,
// so that the sheet kept is the sheet read, and it keeps only the declarations of drawn properties
// (and, in a `labelled` picture, those that lay out its XHTML).
void keep_only_text(xmlNode* style, bool labelled) {
    for (xmlNode* child = style->children; child;) {
        xmlNode* next = child->next;
        if (!is_text(child)) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        }
        child = next;
    }
    const std::string sheet = xml_text_of(style);
    const std::string kept =
        with_only_declarations_of(sheet, labelled ? is_kept_in_labelled_sheet : is_drawn_property);
    if (kept == sheet) return;
    while (style->children) {
        xmlNode* child = style->children;
        xmlUnlinkNode(child);
        xmlFreeNode(child);
    }
    xmlAddChild(style, xmlNewDocTextLen(style->doc, BAD_CAST kept.data(), static_cast<int>(kept.size())));
}

// Puts the elements an element of another namespace holds in its place, and drops it with the
// rest of what it holds; returns the first of them (or what followed it). A moved element that
// uses a namespace declared on the dropped one gets a declaration of its own first, since the
// dropped element's declarations are freed with it.
xmlNode* unwrapped(xmlNode* element) {
    xmlNode* first = nullptr;
    for (xmlNode* inner = element->children; inner;) {
        xmlNode* next_inner = inner->next;
        if (inner->type == XML_ELEMENT_NODE) {
            xmlUnlinkNode(inner);
            xmlAddPrevSibling(element, inner);
            if (xmlReconciliateNs(inner->doc, inner) < 0) {
                // No free prefix was found: the element cannot be kept without the freed ones.
                xmlUnlinkNode(inner);
                xmlFreeNode(inner);
                inner = next_inner;
                continue;
            }
            if (!first) first = inner;
        }
        inner = next_inner;
    }
    xmlNode* after = element->next;
    xmlUnlinkNode(element);
    xmlFreeNode(element);
    return first ? first : after;
}

void clean_children(xmlNode* parent, bool labelled);

// Cleans an SVG drawing and what it holds, as the picture's root; `labelled` when the picture holds
// a <foreignObject>, whose XHTML its sheets style too.
void clean_drawing(xmlNode* drawing, bool labelled) {
    clean_attributes(drawing);
    clean_children(drawing, labelled);
}

// Cleans the children of `parent`: comments, processing instructions and dropped elements (those
// that run something, animations, SVG elements the engine does not draw, and those whose
// conditions never hold) go with what they hold, and an element of another namespace than SVG
// (HTML a page's script put there, a drawing program's own) leaves its elements in its place,
// since a picture holds only SVG; a <foreignObject> keeps its XHTML, sanitised, and a <switch>
// the branches readers pick. `labelled` as for clean_drawing.
void clean_children(xmlNode* parent, bool labelled) {
    for (xmlNode* child = parent->children; child;) {
        if (child->type == XML_ELEMENT_NODE && namespace_of(child) != svg_namespace) {
            child = unwrapped(child);
            continue;
        }
        xmlNode* next = child->next;
        if (child->type == XML_ELEMENT_NODE && !shown_by_its_conditions(child)) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
            child = next;
            continue;
        }
        if (is_foreign_object(child)) {
            clean_attributes(child);
            sanitise_foreign_object_content(child, [](xmlNode* drawing) { clean_drawing(drawing, true); });
            child = next;
            continue;
        }
        if (child->type == XML_ELEMENT_NODE && xml_view(child->name) == "switch")
            keep_branches_readers_pick(child);
        if (child->type == XML_ELEMENT_NODE &&
            quirevane::common::lower_ascii(xml_view(child->name)) == "style")
            keep_only_text(child, labelled);
        const bool kept = is_text(child) || (child->type == XML_ELEMENT_NODE && !is_dropped_element(child));
        if (kept && child->type == XML_ELEMENT_NODE) {
            clean_attributes(child);
            clean_children(child, labelled);
        } else if (!kept) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        }
        child = next;
    }
}

struct XmlParserDeleter {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

// The text from its first markup on when blanks stand before it, after a UTF-8 byte-order mark or
// none: an XML declaration is allowed only at the very start, and the parser reads UTF-8 without
// the mark all the same.
std::string_view from_first_markup(std::string_view text) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    std::string_view rest = text;
    if (rest.starts_with(byte_order_mark)) rest.remove_prefix(byte_order_mark.size());
    const std::size_t markup = rest.find_first_not_of(" \t\r\n");
    if (markup == 0 || markup == std::string_view::npos) return text;
    return rest.substr(markup);
}

// The picture parsed as XML. A DOCTYPE is read past and nothing of it is kept: no declaration of
// its internal subset reaches the document, its external subset is never loaded and entities are
// never substituted, so a reference to any entity but the five of XML is an undeclared one (the
// picture is refused, or the reference goes with the rest of what is not text or elements).
XmlDocument parsed_svg(std::string_view picture_text) {
    const std::string_view svg_text = from_first_markup(picture_text);
    if (svg_text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;
    refuse_external_xml_loads();
    std::unique_ptr<xmlParserCtxt, XmlParserDeleter> context(xmlNewParserCtxt());
    if (!context) return nullptr;
    xmlSAXHandler& sax = *context->sax;
    sax.internalSubset = nullptr;
    sax.externalSubset = nullptr;
    sax.entityDecl = nullptr;
    sax.unparsedEntityDecl = nullptr;
    sax.notationDecl = nullptr;
    sax.attributeDecl = nullptr;
    sax.elementDecl = nullptr;
    constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    XmlDocument document(xmlCtxtReadMemory(context.get(), svg_text.data(), static_cast<int>(svg_text.size()),
                                           nullptr, nullptr, options));
    // An undeclared prefix would be written back as it is, and the picture would not parse.
    if (!context->nsWellFormed) return nullptr;
    return document;
}

bool is_use(const xmlNode* element) {
    return xml_view(element->name) == "use" && namespace_of(element) == svg_namespace;
}

// The elements of a picture: how many there are and, by id, the first of each id, as a reader
// finds the target of a fragment.
struct PictureElements {
    std::size_t count = 0;
    std::unordered_map<std::string, const xmlNode*> by_id;
};

PictureElements picture_elements(const xmlNode* root) {
    PictureElements elements;
    for (const xmlNode* node = root; node; node = next_xml_element(node, root)) {
        ++elements.count;
        if (const XmlText id(xmlGetNoNsProp(node, BAD_CAST "id")); id && *id.get())
            elements.by_id.try_emplace(std::string(xml_view(id.get())), node);
    }
    return elements;
}

// What a <use> shows: the elements its href and its xlink:href name by a fragment, as written and
// percent-decoded. All are counted, since readers differ in which of them they follow.
std::vector<const xmlNode*> shown_by(const xmlNode* use, const PictureElements& elements) {
    std::vector<const xmlNode*> shown;
    const std::array<const xmlChar*, 2> name_spaces = {nullptr, BAD_CAST xlink_namespace.data()};
    for (const xmlChar* name_space : name_spaces) {
        const XmlText reference(xmlGetNsProp(use, BAD_CAST "href", name_space));
        std::string_view fragment = xml_view(reference.get());
        fragment.remove_prefix(std::min(fragment.find_first_not_of(" \t\n\r\f"), fragment.size()));
        fragment = fragment.substr(0, fragment.find_last_not_of(" \t\n\r\f") + 1);
        if (!fragment.starts_with('#')) continue;
        fragment.remove_prefix(1);
        for (const std::string& id : {std::string(fragment), percent_decoded(fragment)}) {
            const auto found = elements.by_id.find(id);
            if (found != elements.by_id.end() &&
                std::find(shown.begin(), shown.end(), found->second) == shown.end())
                shown.push_back(found->second);
        }
    }
    return shown;
}

// Why the <use> elements of the picture draw too much, or nothing when they stay within
// max_svg_use_instances. An element draws itself, its children and, for a <use>, what it shows;
// each element's count is made once, so counting is linear in the picture, and a <use> that
// reaches an element still being counted shows itself again.
std::optional<std::string> use_instances_refusal(const xmlNode* root) {
    const PictureElements elements = picture_elements(root);
    const std::size_t limit = elements.count + max_svg_use_instances;
    struct Counting {
        const xmlNode* element;
        const xmlNode* next_child;
        std::vector<const xmlNode*> shown;
        std::size_t next_shown = 0;
        std::size_t drawn = 1;
    };
    std::unordered_map<const xmlNode*, std::optional<std::size_t>> drawn;  // nothing while counted
    std::vector<Counting> stack;
    const auto start = [&](const xmlNode* element) {
        drawn.emplace(element, std::nullopt);
        stack.push_back({element, first_xml_element(element->children),
                         is_use(element) ? shown_by(element, elements) : std::vector<const xmlNode*>()});
    };
    start(root);
    while (!stack.empty()) {
        Counting& top = stack.back();
        const xmlNode* next = nullptr;
        if (top.next_child) {
            next = top.next_child;
            top.next_child = first_xml_element(next->next);
        } else if (top.next_shown < top.shown.size()) {
            next = top.shown[top.next_shown++];
        }
        std::size_t counted = 0;
        if (!next) {
            counted = top.drawn;
            drawn[top.element] = counted;
            stack.pop_back();
            if (stack.empty()) break;
        } else if (const auto known = drawn.find(next); known == drawn.end()) {
            start(next);
            continue;
        } else if (!known->second) {
            return std::string("SVG picture has a <use> that shows itself");
        } else {
            counted = *known->second;
        }
        stack.back().drawn += counted;
        if (stack.back().drawn > limit)
            return fmt::format("SVG picture draws more than {} elements through <use>",
                               max_svg_use_instances);
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> sanitised_svg(std::string_view svg_text) {
    const std::string not_svg = "SVG picture is not a well-formed SVG document";
    auto document = parsed_svg(svg_text);
    if (!document) return std::unexpected(not_svg);
    xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root || xml_view(root->name) != "svg" || namespace_of(root) != svg_namespace)
        return std::unexpected(not_svg);

    // Everything beside the root goes: comments, style-sheet instructions.
    for (xmlNode* node = document->children; node;) {
        xmlNode* next = node->next;
        if (node != root) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        }
        node = next;
    }
    if (may_hold_animations(svg_text)) {
        keep_css_animation_end_states(root);
        keep_smil_end_states(root);
    }
    clean_drawing(root, holds_foreign_object(document.get()));
    conform_to_svg_schema(root);
    make_ids_unique_and_valid(root);
    if (auto refusal = use_instances_refusal(root)) return std::unexpected(std::move(*refusal));

    auto written = written_xml(document.get());
    if (!written) return std::unexpected(not_svg);
    return std::move(*written);
}

}  // namespace converter_core
