/*
 * Turns the compact text table of the SVG schema into sorted, searchable records and answers
 * questions from them: which element, attribute or role a name stands for, and whether a value
 * fits an attribute. The table is read once, on the first lookup, and the result is shared by
 * later calls. Elements and attributes are found by lower-cased name, roles by their exact name. A
 * caller finds the element first, then passes that same object on to look up its attributes, since
 * its position in the shared list is part of the search.
 */
#include "engine/svg/schema_attributes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <tuple>

#include "common/ascii_text.hpp"
#include "engine/svg/schema_table.hpp"
#include "engine/svg/text.hpp"

namespace converter_core {
namespace {

using quirevane::common::lower_ascii;

// Runs of separators give no empty words. The results are views into `text`, so its storage has to
// outlive them.
std::vector<std::string_view> words(std::string_view text, char separator) {
    std::vector<std::string_view> found;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(separator), text.size());
        if (end > 0) found.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return found;
}

SchemaValue value_kind(std::string_view name) {
    constexpr std::pair<std::string_view, SchemaValue> kinds[] = {
        {"id", SchemaValue::id},
        {"single_token", SchemaValue::single_token},
        {"tokens", SchemaValue::tokens},
        {"aspect_ratio", SchemaValue::aspect_ratio},
        {"number", SchemaValue::number},
        {"positive_integer", SchemaValue::positive_integer},
        {"non_negative_integer", SchemaValue::non_negative_integer}};
    for (const auto& [kind_name, kind] : kinds) {
        if (kind_name == name) return kind;
    }
    return SchemaValue::text;
}

// An entry is a name, then "!" when required, then "~" with a kind or "=" with the number of a
// value set, "+" marking a list. So "xlink:type!=3+" gives the name "type" in the xlink space,
// required, holding a list of tokens from set 3.
SchemaAttribute attribute_of(std::string_view entry, const SchemaText& text) {
    SchemaAttribute attribute;
    const std::size_t mark = std::min(entry.find_first_of("!=~"), entry.size());
    std::string_view name = entry.substr(0, mark);
    std::string_view rest = entry.substr(mark);
    if (name.starts_with("xlink:")) {
        attribute.space = SchemaSpace::xlink;
        name.remove_prefix(6);
    } else if (name.starts_with("xml:")) {
        attribute.space = SchemaSpace::xml;
        name.remove_prefix(4);
    }
    attribute.name = name;
    if (rest.starts_with('!')) {
        attribute.required = true;
        rest.remove_prefix(1);
    }
    if (rest.starts_with('~')) {
        attribute.value = value_kind(rest.substr(1));
    } else if (rest.starts_with('=')) {
        rest.remove_prefix(1);
        attribute.value = rest.ends_with('+') ? SchemaValue::token_list : SchemaValue::choice;
        std::size_t set = 0;
        // Reading stops at the first character that is no digit, so a closing "+" does no harm.
        std::from_chars(rest.data(), rest.data() + rest.size(), set);
        // The values keep the table's order and schema_allows_value searches them by halving, so a
        // value set has to be listed in byte order.
        attribute.values = words(text.value_sets[set], ' ');
    }
    return attribute;
}

// A role set reads like "slider:aria-valuenow!,aria-label": the marked name goes to `needs` alone,
// the other to `allows`. A role without a colon gets two empty lists.
std::vector<SchemaRole> roles_of(std::string_view role_set) {
    std::vector<SchemaRole> roles;
    for (std::string_view entry : words(role_set, ' ')) {
        const std::size_t colon = std::min(entry.find(':'), entry.size());
        SchemaRole role{entry.substr(0, colon), {}, {}};
        for (std::string_view aria : words(entry.substr(std::min(colon + 1, entry.size())), ',')) {
            if (aria.ends_with('!'))
                role.needs.push_back(aria.substr(0, aria.size() - 1));
            else
                role.allows.push_back(aria);
        }
        std::ranges::sort(role.allows);
        roles.push_back(std::move(role));
    }
    // schema_role's binary search relies on this order.
    std::ranges::sort(roles, {}, &SchemaRole::name);
    return roles;
}

// The three lists run in parallel: one index gives an element, its lowered name and the lowered
// names of its attributes, which follow the order of the element's own `attributes`.
struct Schema {
    std::vector<std::string> lowered_names;  // of `elements`, in the same order
    std::vector<SchemaElement> elements;
    std::vector<std::vector<std::string>> lowered_attribute_names;
};

Schema read_schema() {
    const SchemaText text = svg_schema_text();
    std::vector<std::pair<std::string, SchemaElement>> read;
    for (const SchemaElementText& element_text : text.elements) {
        SchemaElement element{element_text.name, {}, {}, {}};
        for (std::string_view entry : words(element_text.attributes, ' '))
            element.attributes.push_back(attribute_of(entry, text));
        // Attributes whose names differ only by namespace, such as href and xlink:href, end up
        // side by side, which lets schema_attribute walk from one to the next.
        std::ranges::sort(element.attributes, {}, [](const SchemaAttribute& attribute) {
            return std::make_tuple(lower_ascii(attribute.name), attribute.space);
        });
        for (const SchemaAttribute& attribute : element.attributes) {
            if (attribute.required && attribute.space == SchemaSpace::none)
                element.required.push_back(attribute.name);
        }
        if (element_text.role_set >= 0) element.roles = roles_of(text.role_sets[element_text.role_set]);
        read.emplace_back(lower_ascii(element_text.name), std::move(element));
    }
    // Sorting name and element as pairs, before they are split into separate lists, keeps the
    // lists in step.
    std::ranges::sort(read, {}, &std::pair<std::string, SchemaElement>::first);
    Schema schema;
    for (auto& [lowered, element] : read) {
        std::vector<std::string> attribute_names;
        for (const SchemaAttribute& attribute : element.attributes)
            attribute_names.push_back(lower_ascii(attribute.name));
        schema.lowered_names.push_back(std::move(lowered));
        schema.elements.push_back(std::move(element));
        schema.lowered_attribute_names.push_back(std::move(attribute_names));
    }
    return schema;
}

// Built on the first call, under the language's guard for static locals, and never changed after,
// so pointers into it stay valid between lookups.
const Schema& schema() {
    static const Schema read = read_schema();
    return read;
}

// Bytes from 0x80 up pass, so a letter outside ASCII counts whatever its UTF-8 bytes; a colon does
// not pass.
bool is_name_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

bool is_name_character(unsigned char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The whole text has to be consumed, so "5px" fails. As an integer "1e2" fails too, although its
// value is whole, because of how it is written.
bool is_number(std::string_view text, bool integer) {
    // from_chars does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", which the finiteness test turns away.
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value) &&
           (!integer || (value == std::floor(value) && text.find_first_of(".eE") == std::string_view::npos));
}

bool is_aspect_ratio(std::string_view value) {
    std::vector<std::string_view> parts = blank_separated(value);
    // "defer" may only come first and cannot stand alone: "defer xMidYMid slice" leaves two parts
    // and passes, "defer" leaves none and fails.
    if (!parts.empty() && parts.front() == "defer") parts.erase(parts.begin());
    constexpr std::string_view alignments[] = {"none",     "xMinYMin", "xMidYMin", "xMaxYMin", "xMinYMid",
                                               "xMidYMid", "xMaxYMid", "xMinYMax", "xMidYMax", "xMaxYMax"};
    if (parts.empty() || parts.size() > 2 || std::ranges::find(alignments, parts[0]) == std::end(alignments))
        return false;
    return parts.size() == 1 || parts[1] == "meet" || parts[1] == "slice";
}

}  // namespace

// Expects a name already lower-cased: an entry spelt linearGradient is found by "lineargradient",
// and the record holds the table's own spelling. Null when the table has no such element.
const SchemaElement* svg_schema_element(std::string_view lowered_name) {
    const Schema& read = schema();
    const auto found = std::ranges::lower_bound(read.lowered_names, lowered_name);
    if (found == read.lowered_names.end() || *found != lowered_name) return nullptr;
    return &read.elements[static_cast<std::size_t>(found - read.lowered_names.begin())];
}

const SchemaAttribute* schema_attribute(const SchemaElement& element, SchemaSpace space,
                                        std::string_view lowered_name) {
    const Schema& read = schema();
    // The index comes from the element's address, so `element` has to be the one
    // svg_schema_element returned; a copy would give a meaningless index.
    const auto& names =
        read.lowered_attribute_names[static_cast<std::size_t>(&element - read.elements.data())];
    for (auto found = std::ranges::lower_bound(names, lowered_name);
         found != names.end() && *found == lowered_name; ++found) {
        const SchemaAttribute& attribute =
            element.attributes[static_cast<std::size_t>(found - names.begin())];
        if (attribute.space == space) return &attribute;
    }
    return nullptr;
}

const SchemaRole* schema_role(const SchemaElement& element, std::string_view role) {
    const auto found = std::ranges::lower_bound(element.roles, role, {}, &SchemaRole::name);
    return found != element.roles.end() && found->name == role ? &*found : nullptr;
}

// Values are compared as written: case counts, and blanks are not trimmed for a choice.
bool schema_allows_value(const SchemaAttribute& attribute, std::string_view value) {
    switch (attribute.value) {
        case SchemaValue::text:
            return true;
        case SchemaValue::choice:
            return std::ranges::binary_search(attribute.values, value);
        case SchemaValue::token_list: {
            const auto tokens = blank_separated(value);
            // An empty list is refused, as is a list with one unknown token.
            return !tokens.empty() && std::ranges::all_of(tokens, [&](std::string_view token) {
                return std::ranges::binary_search(attribute.values, token);
            });
        }
        case SchemaValue::id:
            return !value.empty() && is_name_start(static_cast<unsigned char>(value.front())) &&
                   std::ranges::all_of(
                       value, [](char c) { return is_name_character(static_cast<unsigned char>(c)); });
        case SchemaValue::single_token:
            // The second test refuses blanks around the token, which splitting alone would let
            // pass.
            return blank_separated(value).size() == 1 &&
                   value.find_first_of(" \t\r\n") == std::string_view::npos;
        case SchemaValue::tokens:
            return true;
        case SchemaValue::aspect_ratio:
            return is_aspect_ratio(value);
        case SchemaValue::number:
            return is_number(value, false);
        case SchemaValue::positive_integer:
            // Some character other than "+" and "0" has to be there, so "0" and "+00" fail while
            // "007" passes.
            return is_number(value, true) && value.find('-') == std::string_view::npos &&
                   value.find_first_not_of("+0") != std::string_view::npos;
        case SchemaValue::non_negative_integer:
            // Any minus sign is refused, even in "-0".
            return is_number(value, true) && value.find('-') == std::string_view::npos;
    }
    return false;
}

}  // namespace converter_core
