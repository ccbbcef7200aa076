/*
 * Renames the ids of an SVG tree in place, then mends the references and links that depend on
 * them. make_ids_unique_and_valid gathers the ids, settles which stay and which get a name from
 * fresh_id, and then has follow_renamed_ids rewrite hrefs, ARIA lists, url() values and style
 * sheets. Links are checked last, against the final ids, since a reference to a renamed id would
 * otherwise seem to lead nowhere. The set of taken names and the map from old to new ids carry the
 * state between these steps.
 */
#include "engine/svg/unique_ids.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/ascii_text.hpp"
#include "engine/pictures/data_url.hpp"
#include "engine/svg/schema_attributes.hpp"
#include "engine/svg/text.hpp"
#include "engine/xml/xml_handles.hpp"

namespace converter_core {
namespace {

using quirevane::common::trim_html_space;

// The ARIA attributes whose values are ids.
constexpr std::array<std::string_view, 8> id_naming_attributes = {
    "aria-activedescendant", "aria-controls", "aria-describedby", "aria-details",
    "aria-errormessage",     "aria-flowto",   "aria-labelledby",  "aria-owns"};

// Asks the schema's rule for id values, through a descriptor built on the first call.
bool is_valid_id(std::string_view id) {
    static const SchemaAttribute id_attribute{"id", SchemaSpace::none, false, SchemaValue::id, {}};
    return schema_allows_value(id_attribute, id);
}

// Bytes from 0x80 up count, so that the UTF-8 bytes of a letter such as "é" stay together. A colon
// does not count, so fresh_id turns it into "-".
bool is_name_character(char c) {
    return quirevane::common::is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// A valid name made of the id: each character a name may not hold becomes "-", and a name that
// cannot start so starts with "_"; a number is added while the name is taken.
std::string fresh_id(std::string_view id, std::unordered_set<std::string>& taken) {
    std::string base;
    // " 1 a" is trimmed to "1 a", becomes "1-a" and then "_1-a", as a digit cannot start a name;
    // if that is taken, "_1-a-2" is tried next.
    for (char c : trim_html_space(id)) base += is_name_character(c) ? c : '-';
    if (base.empty() || !is_valid_id(base.substr(0, 1))) base.insert(0, "_");
    std::string fresh = base;
    for (int number = 2; taken.contains(fresh); ++number) fresh = base + "-" + std::to_string(number);
    // Recorded at once, so that a later call cannot give the same name again.
    taken.insert(fresh);
    return fresh;
}

bool is_href(const xmlAttr* attribute) {
    return xml_view(attribute->name) == "href" &&
           (!attribute->ns || xml_view(attribute->ns->href) == xlink_namespace);
}

// The id a fragment reference names, as written and percent-decoded.
std::string_view fragment_of(std::string_view reference) {
    // The result is a view into the caller's text, which must outlive it. It is empty for a
    // reference that does not start with "#" and for a bare "#"; percent-decoding is left to the
    // callers.
    reference = trim_html_space(reference);
    return reference.starts_with('#') ? reference.substr(1) : std::string_view();
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search goes on after the inserted text: ":" becomes "\:", which holds a ":" again and
    // would otherwise be replaced without end. `from` must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The id's spelling in a CSS selector, when it has one that cannot be read as something else:
// an id that starts as a CSS name does, its colons escaped, without blanks.
std::string selector_spelling(const std::string& id) {
    // An empty result tells with_renamed_ids to leave selectors alone. "1a" gets one because "#1a"
    // is no id selector in CSS, while "a:b" gives "a\:b".
    if (id.empty() || !(quirevane::common::is_ascii_letter(id.front()) || id.front() == '_') ||
        id.find_first_of(" \t\r\n\f\\") != std::string::npos)
        return {};
    std::string escaped = id;
    replace_all(escaped, ":", "\\:");
    return escaped;
}

// A style text with the references to renamed ids following them: url(#id), and in a style sheet
// #id selectors where no further name character follows.
std::string with_renamed_ids(std::string text, const std::unordered_map<std::string, std::string>& renamed,
                             bool sheet) {
    // A new id is never one of the old ones, because fresh_id avoids every id the picture had. The
    // order in which the map yields its entries therefore does not matter.
    for (const auto& [old_id, new_id] : renamed) {
        for (std::string_view quote : {"", "'", "\""}) {
            // The closing quote and parenthesis belong to the match, so that the id "a:b" does not
            // hit "url(#a:bc)".
            const std::string in_url = "(" + std::string(quote) + "#" + old_id + std::string(quote) + ")";
            replace_all(text, "url" + in_url,
                        "url(" + std::string(quote) + "#" + new_id + std::string(quote) + ")");
        }
        const std::string spelling = sheet ? selector_spelling(old_id) : std::string();
        if (spelling.empty()) continue;
        const std::string from = "#" + spelling;
        for (std::size_t at = text.find(from); at != std::string::npos;) {
            const std::size_t end = at + from.size();
            // Here a longer id begins with this one, as "#a\:bc" does with "#a\:b"; it is stepped
            // over.
            if (end < text.size() && is_name_character(text[end])) {
                at = text.find(from, end);
                continue;
            }
            text.replace(at, from.size(), "#" + new_id);
            at = text.find(from, at + new_id.size() + 1);
        }
    }
    return text;
}

std::string renamed_reference(std::string_view value,
                              const std::unordered_map<std::string, std::string>& renamed) {
    const std::string_view fragment = fragment_of(value);
    // The spelling as written wins over the decoded one, so an id that itself holds "%20" is found
    // before one with a blank. With no match the value comes back unchanged.
    for (const std::string& id : {std::string(fragment), percent_decoded(fragment)}) {
        if (const auto found = renamed.find(id); found != renamed.end()) return "#" + found->second;
    }
    return std::string(value);
}

std::string renamed_tokens(std::string_view value,
                           const std::unordered_map<std::string, std::string>& renamed) {
    std::string out;
    std::size_t at = 0;
    while (at < value.size()) {
        const std::size_t start = at;
        while (at < value.size() && !quirevane::common::is_html_space(value[at])) ++at;
        // Whole tokens are looked up, and the blanks between them are copied as they stand: "a:b
        // c" becomes "a-b  c". A list without a renamed id thus compares equal to its old value
        // and is not written back.
        const std::string token(value.substr(start, at - start));
        const auto found = renamed.find(token);
        out += found != renamed.end() ? found->second : token;
        while (at < value.size() && quirevane::common::is_html_space(value[at])) out += value[at++];
    }
    return out;
}

void follow_renamed_ids(xmlNode* root, const std::unordered_map<std::string, std::string>& renamed) {
    for (xmlNode* node = root; node; node = const_cast<xmlNode*>(next_xml_element(node, root))) {
        if (xml_view(node->name) == "style") {
            const std::string sheet = xml_text_of(node);
            const std::string followed = with_renamed_ids(sheet, renamed, true);
            if (followed != sheet)
                xmlNodeSetContentLen(node, BAD_CAST followed.data(), static_cast<int>(followed.size()));
        }
        // Setting a value changes the existing attribute node, so the walk along `next` stays
        // valid.
        for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
            const std::string value = xml_text_of(attribute);
            const std::string_view name = xml_view(attribute->name);
            std::string followed;
            if (is_href(attribute))
                followed = renamed_reference(value, renamed);
            else if (!attribute->ns &&
                     std::ranges::find(id_naming_attributes, name) != id_naming_attributes.end())
                followed = renamed_tokens(value, renamed);
            else if (value.find("url(") != std::string::npos)
                followed = with_renamed_ids(value, renamed, false);
            else
                continue;
            if (followed != value)
                xmlSetNsProp(node, attribute->ns, attribute->name, BAD_CAST followed.c_str());
        }
    }
}

// A link without a title gets one, so that a reader's user hears where it leads: its ARIA label,
// else its words, else its address.
void give_a_title(xmlNode* link) {
    for (const xmlNode* child = link->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xml_view(child->name) == "title") return;
    }
    std::string title;
    if (const XmlText label(xmlGetNoNsProp(link, BAD_CAST "aria-label")); label)
        title = std::string(trim_html_space(xml_view(label.get())));
    if (title.empty()) {
        for (char c : xml_text_of(link)) {
            // Runs of blanks shrink to one space and leading ones are dropped, so "\n Go  here"
            // gives "Go here".
            if (!quirevane::common::is_html_space(c))
                title += c;
            else if (!title.empty() && title.back() != ' ')
                title += ' ';
        }
        title = std::string(trim_html_space(title));
    }
    if (title.empty()) {
        // A plain href goes before xlink:href when the link has both.
        const XmlText href(xmlGetNoNsProp(link, BAD_CAST "href"));
        const XmlText xlink_href(xmlGetNsProp(link, BAD_CAST "href", BAD_CAST xlink_namespace.data()));
        title = std::string(trim_html_space(xml_view(href ? href.get() : xlink_href.get())));
    }
    xmlNode* element = xmlNewDocNode(link->doc, link->ns, BAD_CAST "title", nullptr);
    // The words go in as a text node, which takes them literally; the content argument of
    // xmlNewDocNode would be read as XML, where the "&" of "Q&A" starts an entity.
    xmlAddChild(element, xmlNewDocText(link->doc, BAD_CAST title.c_str()));
    if (link->children)
        xmlAddPrevSibling(link->children, element);
    else
        xmlAddChild(link, element);
}

// Links to fragments the picture does not hold go; a <use> without what it shows paints nothing.
void drop_links_to_missing_fragments(xmlNode* root, const std::unordered_set<std::string>& ids) {
    // Collected and removed after the walk, which still needs the node to find the next element.
    std::vector<xmlNode*> showing_nothing;
    for (xmlNode* node = root; node; node = const_cast<xmlNode*>(next_xml_element(node, root))) {
        if (!node->ns || xml_view(node->ns->href) != svg_namespace) continue;
        // Gathered first, because removing an attribute frees it together with the `next` pointer
        // the loop follows.
        std::vector<xmlAttr*> missing;
        for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
            if (!is_href(attribute)) continue;
            const std::string value = xml_text_of(attribute);
            const std::string_view fragment = fragment_of(value);
            // References that are not fragments, such as web addresses, are left alone here.
            if (fragment.empty() || ids.contains(std::string(fragment)) ||
                ids.contains(percent_decoded(fragment)))
                continue;
            missing.push_back(attribute);
        }
        for (xmlAttr* attribute : missing) xmlRemoveProp(attribute);
        // Asked after the removal: an element with both href and xlink:href stays linked while one
        // of them remains.
        const bool linked = xmlHasProp(node, BAD_CAST "href") ||
                            xmlHasNsProp(node, BAD_CAST "href", BAD_CAST xlink_namespace.data());
        // A <use> that shows nothing paints nothing; a link to nowhere is a group like any other.
        if (!missing.empty() && !linked && xml_view(node->name) == "use") showing_nothing.push_back(node);
        if (!missing.empty() && !linked && xml_view(node->name) == "a") xmlNodeSetName(node, BAD_CAST "g");
        if (linked && xml_view(node->name) == "a") give_a_title(node);
    }
    for (xmlNode* use : showing_nothing) {
        xmlUnlinkNode(use);
        xmlFreeNode(use);
    }
}

}  // namespace

void make_ids_unique_and_valid(xmlNode* root) {
    // Filled with every id before the first renaming, so that a new name cannot clash with an id
    // further down: with "1" followed by "_1", the "1" becomes "_1-2".
    std::unordered_set<std::string> taken;
    std::vector<xmlAttr*> ids;
    for (xmlNode* node = root; node; node = const_cast<xmlNode*>(next_xml_element(node, root))) {
        if (xmlAttr* id = xmlHasNsProp(node, BAD_CAST "id", nullptr)) {
            ids.push_back(id);
            taken.insert(xml_text_of(id));
        }
    }
    std::unordered_set<std::string> kept;
    std::unordered_map<std::string, std::string> renamed;
    for (xmlAttr* id : ids) {
        const std::string value = xml_text_of(id);
        const bool valid = is_valid_id(value);
        // An invalid id never reaches `kept`; a valid one fails the insert when an earlier element
        // holds it.
        if (valid && kept.insert(value).second) continue;
        const std::string fresh = fresh_id(value, taken);
        kept.insert(fresh);
        // A repeated valid id is not entered, since references to it mean the first element, which
        // keeps it. Of two elements with the invalid id "1a", the first becomes "_1a" and the
        // second "_1a-2"; try_emplace keeps "_1a" as the target of references.
        if (!valid) renamed.try_emplace(value, fresh);
        xmlSetProp(id->parent, BAD_CAST "id", BAD_CAST fresh.c_str());
    }
    if (!renamed.empty()) follow_renamed_ids(root, renamed);
    drop_links_to_missing_fragments(root, kept);
}

}  // namespace converter_core
