/*
 * Walks a picture's tree once in document order, editing it in place until names, attribute values
 * and required attributes fit the schema table, then frees the elements that would draw nothing.
 * Property names declared in style sheets are gathered before the walk, because they help decide
 * whether a refused attribute may move into an element's style. At an element the schema knows,
 * its name is respelled first, then its attributes are judged, and last the missing ones are
 * filled in, so each step relies on the one before. Elements to drop are only noted during the
 * walk, which therefore never steps onto freed memory.
 */
#include "engine/svg/schema_validity.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/ascii_text.hpp"
#include "engine/svg/drawn_names.hpp"
#include "engine/svg/path_length.hpp"
#include "engine/svg/schema_attributes.hpp"
#include "engine/svg/style_values.hpp"
#include "engine/svg/text.hpp"
#include "engine/xml/xml_handles.hpp"

namespace converter_core {
namespace {

using quirevane::common::lower_ascii;
using quirevane::common::trim_html_space;

// Properties that are presentation attributes only on the elements whose shape they give, where
// the schema allows them: anywhere else readers ignore them.
constexpr std::array<std::string_view, 10> geometry_properties = {"cx", "cy", "d",     "height", "r",
                                                                  "rx", "ry", "width", "x",      "y"};

// The inherited properties among those kept: on an element that holds or shows others, they
// paint through what it holds.
constexpr std::string_view inherited_properties[] = {"clip-rule",
                                                     "color",
                                                     "color-interpolation",
                                                     "color-interpolation-filters",
                                                     "direction",
                                                     "dominant-baseline",
                                                     "fill",
                                                     "fill-opacity",
                                                     "fill-rule",
                                                     "font",
                                                     "font-family",
                                                     "font-feature-settings",
                                                     "font-kerning",
                                                     "font-size",
                                                     "font-stretch",
                                                     "font-style",
                                                     "font-variant",
                                                     "font-variant-caps",
                                                     "font-variant-east-asian",
                                                     "font-variant-ligatures",
                                                     "font-variant-numeric",
                                                     "font-weight",
                                                     "glyph-orientation-vertical",
                                                     "image-rendering",
                                                     "letter-spacing",
                                                     "marker",
                                                     "marker-end",
                                                     "marker-mid",
                                                     "marker-start",
                                                     "paint-order",
                                                     "shape-rendering",
                                                     "stroke",
                                                     "stroke-dasharray",
                                                     "stroke-dashoffset",
                                                     "stroke-linecap",
                                                     "stroke-linejoin",
                                                     "stroke-miterlimit",
                                                     "stroke-opacity",
                                                     "stroke-width",
                                                     "text-anchor",
                                                     "text-orientation",
                                                     "text-rendering",
                                                     "text-transform",
                                                     "visibility",
                                                     "white-space",
                                                     "word-spacing",
                                                     "writing-mode"};
// paints_on looks names up here with a binary search, which misses entries in an unsorted list, so
// a name added out of order has to stop the build.
static_assert(std::ranges::is_sorted(inherited_properties));

// What the steps share for one picture. The names are complete before the first element is
// changed; the element pointers are added during the walk and stay valid because nothing is freed
// until it ends.
struct Picture {
    std::unordered_set<std::string> sheet_properties;  // every name a style sheet declares
    std::vector<xmlNode*> painting_nothing;
};

bool is_svg(const xmlNode* node) {
    return node->type == XML_ELEMENT_NODE && node->ns && xml_view(node->ns->href) == svg_namespace;
}

// The names a style sheet's declarations give, lower-cased: each name followed by a colon after
// the start of a block or a semicolon (a selector's pseudo-class only adds a name that no
// property has, or one more name to be careful about).
void add_declared_names(std::string_view sheet, std::unordered_set<std::string>& names) {
    // Escapes are resolved first, so `f\69ll` is found as fill, and comments then become blanks,
    // so a name right after one still counts. For `rect{Fill:red;stroke-width : 2}` the scan stops
    // at the brace and the semicolon and adds fill and stroke-width.
    const std::string text = style_without_comments(css_unescaped(sheet));
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '{' && text[at] != ';') continue;
        std::size_t start = at + 1;
        while (start < text.size() && quirevane::common::is_html_space(text[start])) ++start;
        std::size_t end = start;
        while (end < text.size() && is_css_name_character(text[end])) ++end;
        std::size_t colon = end;
        while (colon < text.size() && quirevane::common::is_html_space(text[colon])) ++colon;
        // A block that closes at once, or a word followed by anything but a colon, adds nothing.
        if (end > start && colon < text.size() && text[colon] == ':')
            names.emplace(text.substr(start, end - start));
    }
}

// Covers the whole picture, since a style element may stand after the elements its rules reach. It
// runs before element names are respelled, hence the comparison in lower case.
std::unordered_set<std::string> sheet_properties(const xmlNode* root) {
    std::unordered_set<std::string> names;
    for (const xmlNode* node = root; node; node = next_xml_element(node, root)) {
        if (is_svg(node) && lower_ascii(xml_view(node->name)) == "style")
            add_declared_names(xml_text_of(node), names);
    }
    return names;
}

// Tells only xlink from everything else that has a namespace, so it is right only for attributes
// is_foreign has already let through.
SchemaSpace space_of(const xmlAttr* attribute) {
    if (!attribute->ns) return SchemaSpace::none;
    const std::string_view name_space = xml_view(attribute->ns->href);
    return name_space == xlink_namespace ? SchemaSpace::xlink : SchemaSpace::xml;
}

// Attributes of other namespaces are neither judged nor removed: conform_attributes leaves them
// exactly as they stand.
bool is_foreign(const xmlAttr* attribute) {
    if (!attribute->ns) return false;
    const std::string_view name_space = xml_view(attribute->ns->href);
    return name_space != xlink_namespace && name_space != xml_namespace;
}

// The property must be in lower case, as style_without_comments lower-cases the style it is
// searched in.
bool style_declares(const xmlNode* element, std::string_view property) {
    const XmlText style(xmlGetNoNsProp(element, BAD_CAST "style"));
    return style && !declared_values(style_without_comments(xml_view(style.get())), property).empty();
}

// Decides whether an inherited property has anything to reach. A `use` counts without children
// because it shows an element from elsewhere; blank text and comments do not count, so a group
// holding only a line break gives false and one holding a path gives true.
bool holds_or_shows(const xmlNode* element) {
    if (lower_ascii(xml_view(element->name)) == "use") return true;
    for (const xmlNode* child = element->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE ||
            ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
             !trim_html_space(xml_text_of(child)).empty()))
            return true;
    }
    return false;
}

// Whether a presentation attribute the schema refuses on the element paints there: a property
// SVG 1.1 does not know (paint-order, transform-origin) where readers honour it, or an inherited
// one on an element whose content inherits it.
bool paints_on(const xmlNode* element, std::string_view property) {
    // These four elements stand in for the whole schema: a property that none of them may carry is
    // taken as one the schema has no notion of, not as one refused just on this element.
    const bool known_to_schema =
        std::ranges::any_of(std::array{"svg", "g", "text", "path"}, [&](const char* name) {
            const SchemaElement* known = svg_schema_element(name);
            return known && schema_attribute(*known, SchemaSpace::none, property);
        });
    if (!known_to_schema) return true;
    return std::ranges::binary_search(inherited_properties, property) && holds_or_shows(element);
}

// A value that stays one declaration in a style.
bool fits_a_declaration(std::string_view value) {
    // A semicolon or brace would end the declaration early, so `red;stroke:blue` would set two
    // properties, and an opened comment would swallow the declarations written after it. A blank
    // value is refused too, as it declares nothing.
    return !trim_html_space(value).empty() && value.find_first_of(";{}") == std::string_view::npos &&
           value.find("/*") == std::string_view::npos;
}

void prepend_declaration(xmlNode* element, std::string_view property, std::string_view value) {
    const XmlText style(xmlGetNoNsProp(element, BAD_CAST "style"));
    // The new declaration goes in front so that what the style already says still wins. With
    // font-size 12px moved into `font:10px serif`, the result is `font-size:12px;font:10px serif`,
    // and the shorthand overrides the size just as it overrode the attribute.
    std::string declarations = std::string(property) + ":" + std::string(trim_html_space(value));
    if (style && !trim_html_space(xml_view(style.get())).empty())
        declarations += ";" + std::string(xml_view(style.get()));
    xmlSetProp(element, BAD_CAST "style", BAD_CAST declarations.c_str());
}

// Where a presentation attribute the schema refuses goes: into the element's style, or nowhere.
void restyle(xmlNode* element, const SchemaElement& schema, const Picture& picture, std::string_view property,
             std::string_view value) {
    // A property the style already declares needs no second declaration, since a style beats a
    // presentation attribute anyway.
    if (!schema_attribute(schema, SchemaSpace::none, "style") || !fits_a_declaration(value) ||
        style_declares(element, property))
        return;
    // A presentation attribute loses to a style sheet's rule, but a style declaration beats it.
    // Moving a property the sheets name could therefore change the colour or width a rule gives,
    // so it is dropped unless it paints here.
    if (picture.sheet_properties.contains(std::string(property)) && !paints_on(element, property)) return;
    prepend_declaration(element, property, value);
}

// The transform of a gradient or pattern, which readers read as its own transform attribute.
std::string_view own_transform(std::string_view element) {
    // Expects the element's name in lower case and answers in the schema's spelling, ready to be
    // written as an attribute name. Empty means the element has no transform of its own kind.
    if (element == "lineargradient" || element == "radialgradient") return "gradientTransform";
    if (element == "pattern") return "patternTransform";
    return {};
}

// The role's first token the element may take with the ARIA attributes it carries: from the
// roles that bring ARIA attributes of their own, or the plain set of roles of the element.
struct ChosenRole {
    // An own copy, because the role text it is cut from is freed before the attributes are
    // compared with it.
    std::string name;                  // empty: none may stay
    const SchemaRole* role = nullptr;  // what it allows, where it brings ARIA attributes
};

ChosenRole first_allowed_role(const xmlNode* element, const SchemaElement& schema, std::string_view roles) {
    const SchemaAttribute* plain = schema_attribute(schema, SchemaSpace::none, "role");
    for (std::string_view token : blank_separated(roles)) {
        const SchemaRole* role = schema_role(schema, token);
        // A role lacking an ARIA attribute it needs is not chosen here, but the same token may
        // still pass as a plain role below. It then comes back without a SchemaRole, so it lets no
        // extra ARIA attributes stay.
        if (role && std::ranges::all_of(role->needs, [&](std::string_view needed) {
                return xmlHasProp(element, BAD_CAST std::string(needed).c_str()) != nullptr;
            }))
            return {std::string(token), role};
        if (plain && schema_allows_value(*plain, token)) return {std::string(token), nullptr};
    }
    return {};
}

// One decision about an attribute, noted while the list is walked and carried out afterwards:
// removing an attribute frees it, and the walk still needs its `next`.
struct Change {
    xmlAttr* attribute;
    std::string kept_name;  // empty: the attribute goes
    std::string kept_value;
};

void conform_attributes(xmlNode* element, const SchemaElement& schema, const Picture& picture) {
    const std::string lowered_element = lower_ascii(xml_view(element->name));
    std::vector<Change> changes;
    std::vector<std::pair<std::string, std::string>> restyled;
    // The role is settled before the walk because it decides which ARIA attributes stay, and those
    // may be written ahead of it.
    ChosenRole chosen;
    if (const XmlText roles(xmlGetNoNsProp(element, BAD_CAST "role")); roles)
        chosen = first_allowed_role(element, schema, xml_view(roles.get()));
    const SchemaRole* role = chosen.role;
    for (xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        if (is_foreign(attribute)) continue;
        const std::string name(xml_view(attribute->name));
        const std::string lowered = lower_ascii(name);
        const std::string value = xml_text_of(attribute);
        const SchemaSpace space = space_of(attribute);
        // The role is rewritten only if it differs. For `role="foo img"` on an element that may
        // take img but not foo, the attribute becomes `img`; if no token fits, it goes.
        if (space == SchemaSpace::none && lowered == "role") {
            if (chosen.name.empty())
                changes.push_back({attribute, {}, {}});
            else if (value != chosen.name || name != "role")
                changes.push_back({attribute, "role", chosen.name});
            continue;
        }
        const SchemaAttribute* allowed = schema_attribute(schema, space, lowered);
        if (allowed) {
            const std::string_view trimmed = trim_html_space(value);
            // The value is tried as written, then without the blanks around it. A good value under
            // another spelling, such as `viewbox`, only changes its name.
            if (schema_allows_value(*allowed, value)) {
                if (name != allowed->name) changes.push_back({attribute, std::string(allowed->name), value});
                continue;
            }
            // An id is not trimmed here, since references elsewhere in the picture have to change
            // along with it.
            if (allowed->value != SchemaValue::id && schema_allows_value(*allowed, trimmed)) {
                changes.push_back({attribute, std::string(allowed->name), std::string(trimmed)});
                continue;
            }
            if (allowed->value == SchemaValue::id) continue;  // renamed with its references later
        } else if (space == SchemaSpace::none && lowered.starts_with("aria-") && role &&
                   std::ranges::binary_search(role->allows, lowered)) {
            continue;
        }
        // Reached by an attribute the element may not carry and by one it may carry whose value is
        // refused. It is removed in both cases, but what it paints may live on through `restyled`.
        changes.push_back({attribute, {}, {}});
        if (space != SchemaSpace::none) continue;
        if (lowered == "transform" && !own_transform(lowered_element).empty()) {
            const std::string own(own_transform(lowered_element));
            // A gradientTransform or patternTransform already on the element is kept, and the
            // plain transform is then dropped.
            if (!xmlHasProp(element, BAD_CAST own.c_str())) restyled.emplace_back(own, value);
            continue;
        }
        // Geometry and transform are left out of the move to the style: where the schema refuses
        // them they just go, and a required one is then handled as missing by
        // add_missing_attributes.
        const bool geometry = std::ranges::find(geometry_properties, lowered) != geometry_properties.end();
        if (!geometry && lowered != "transform" && is_drawn_property(lowered))
            restyled.emplace_back(lowered, value);
    }
    // Renames and removals come before the restyling, so a style attribute written in other letter
    // case is already `style` when restyle looks for it.
    for (const Change& change : changes) {
        if (change.kept_name.empty()) {
            xmlRemoveProp(change.attribute);
            continue;
        }
        if (change.kept_name != xml_view(change.attribute->name)) {
            // The schema's spelling replaces another one's; one already written so wins.
            if (xmlHasNsProp(element, BAD_CAST change.kept_name.c_str(),
                             change.attribute->ns ? change.attribute->ns->href : nullptr)) {
                xmlRemoveProp(change.attribute);
                continue;
            }
            xmlNodeSetName(reinterpret_cast<xmlNode*>(change.attribute), BAD_CAST change.kept_name.c_str());
        }
        // The attribute bears its final name by now, so this finds that same attribute and
        // replaces its value instead of adding a second one.
        xmlSetNsProp(element, change.attribute->ns, change.attribute->name,
                     BAD_CAST change.kept_value.c_str());
    }
    // The two transforms are written as attributes. The rest are prepended to the style one by
    // one, so they end up there in reverse order.
    for (const auto& [property, value] : restyled) {
        if (property == "gradientTransform" || property == "patternTransform")
            xmlSetProp(element, BAD_CAST property.c_str(), BAD_CAST value.c_str());
        else
            restyle(element, schema, picture, property, value);
    }
    // The schema lets an element carry one of xml:lang and lang.
    if (xmlHasNsProp(element, BAD_CAST "lang", BAD_CAST xml_namespace.data()))
        if (xmlAttr* lang = xmlHasNsProp(element, BAD_CAST "lang", nullptr)) xmlRemoveProp(lang);
}

// What readers use for a missing attribute an element must carry: its style's value, a value
// that lets a style sheet's rule give it, or the default they draw without it. Nothing where the
// element paints nothing without it.
std::string missing_value(const xmlNode* element, std::string_view lowered_element,
                          std::string_view attribute, const Picture& picture) {
    struct Default {
        std::string_view element;
        std::string_view attribute;
        std::string_view value;
    };
    // Matched on lower-cased names. These come before the look at the style, so an image without a
    // width gets `auto` whatever its style says.
    constexpr Default defaults[] = {{"stop", "offset", "0"},         {"fefunca", "type", "identity"},
                                    {"fefuncb", "type", "identity"}, {"fefuncg", "type", "identity"},
                                    {"fefuncr", "type", "identity"}, {"image", "width", "auto"},
                                    {"image", "height", "auto"}};
    for (const Default& known : defaults) {
        if (known.element == lowered_element && known.attribute == attribute) return std::string(known.value);
    }
    const bool geometry = lowered_element == "rect" || lowered_element == "circle" ||
                          lowered_element == "ellipse" || lowered_element == "foreignobject";
    if (!geometry) return {};
    if (const XmlText style(xmlGetNoNsProp(element, BAD_CAST "style")); style) {
        const std::string declarations = style_without_comments(xml_view(style.get()));
        const auto values = declared_values(declarations, attribute);
        // The last declaration of a property wins, so `width:5px;width:10px` gives 10px. The value
        // is copied because it points into `declarations`, which ends with this block.
        if (!values.empty() && fits_a_declaration(values.back())) return std::string(values.back());
    }
    const bool radius = attribute == "rx" || attribute == "ry";
    const bool other_radius = radius && xmlHasProp(element, BAD_CAST(attribute == "rx" ? "ry" : "rx"));
    // A rule in a style sheet beats an attribute, so it can still give the size over this value.
    // If the rule is for other elements, a circle with `r="0"` draws nothing, just as it did
    // without r. An ellipse with only rx gets `ry="auto"`, which takes the other radius.
    if (picture.sheet_properties.contains(std::string(attribute)) || other_radius)
        return radius ? "auto" : "0";
    return {};
}

// Has to follow conform_attributes: the exact-case lookup relies on the schema's spelling, and a
// required attribute whose value was refused is already gone and counts as missing.
void add_missing_attributes(xmlNode* element, const SchemaElement& schema, Picture& picture) {
    if (schema.required.empty()) return;
    const std::string lowered_element = lower_ascii(xml_view(element->name));
    for (std::string_view required : schema.required) {
        const std::string name(required);
        if (xmlHasProp(element, BAD_CAST name.c_str())) continue;
        const std::string value = missing_value(element, lowered_element, lower_ascii(name), picture);
        if (value.empty()) {
            // Returning at the first attribute that cannot be supplied puts the element in the
            // list once, however many it lacks.
            picture.painting_nothing.push_back(element);
            return;
        }
        xmlSetProp(element, BAD_CAST name.c_str(), BAD_CAST value.c_str());
    }
}

}  // namespace

void conform_to_svg_schema(xmlNode* root) {
    Picture picture{sheet_properties(root), {}};
    for (xmlNode* node = root; node;) {
        const SchemaElement* schema =
            is_svg(node) ? svg_schema_element(lower_ascii(xml_view(node->name))) : nullptr;
        // An SVG element the schema does not know takes this path as well and is left unchanged.
        if (!schema) {
            // Another namespace's content (a foreignObject's XHTML) answers to its own schema.
            node = const_cast<xmlNode*>(next_xml_element(node, root, false));
            continue;
        }
        if (xml_view(node->name) != schema->name)
            xmlNodeSetName(node, BAD_CAST std::string(schema->name).c_str());
        // Runs ahead of conform_attributes, so it sees the element's attributes before any are
        // dropped or moved.
        if (schema->name != "path") scale_dashes_to_drawn_length(node);
        conform_attributes(node, *schema, picture);
        add_missing_attributes(node, *schema, picture);
        node = const_cast<xmlNode*>(next_xml_element(node, root));
    }
    // Each goes with what it holds, so one inside another that goes is not freed twice.
    const auto inside_another = [&](const xmlNode* element) {
        // Compares pointers up to the top of the tree, so a rect without a size inside a dropped
        // foreignObject is left to its ancestor.
        for (const xmlNode* ancestor = element->parent; ancestor; ancestor = ancestor->parent) {
            if (std::ranges::find(picture.painting_nothing, ancestor) != picture.painting_nothing.end())
                return true;
        }
        return false;
    };
    // The outermost elements are picked before anything is freed, because the test reads the
    // parents of elements a removal could already have taken away. The root is passed over, as the
    // caller still holds it.
    std::vector<xmlNode*> going;
    for (xmlNode* element : picture.painting_nothing) {
        if (element != root && !inside_another(element)) going.push_back(element);
    }
    for (xmlNode* element : going) {
        // Freeing a node does not take it out of its parent's list of children, so it is unlinked
        // first.
        xmlUnlinkNode(element);
        xmlFreeNode(element);
    }
}

}  // namespace converter_core
