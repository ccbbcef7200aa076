#pragma once

// The SVG schema epubcheck applies to a book's pictures (generated into svg/schema_table.cpp):
// for each SVG element, the attributes it may carry, those it must carry, the values of those
// with a closed set, and the roles it may take with the ARIA attributes each role allows.

#include <cstdint>
#include <string_view>
#include <vector>

namespace converter_core {

enum class SchemaSpace : std::uint8_t { none, xlink, xml };

// What an attribute's value must be: any text, one of `values` (a list of them for token_list), an
// XML id, one token, a list of tokens, a preserveAspectRatio value, a number, a count.
enum class SchemaValue : std::uint8_t {
    text,
    choice,
    token_list,
    id,
    single_token,
    tokens,
    aspect_ratio,
    number,
    positive_integer,
    non_negative_integer
};

struct SchemaAttribute {
    std::string_view name;  // as the schema spells it
    SchemaSpace space = SchemaSpace::none;
    bool required = false;
    SchemaValue value = SchemaValue::text;
    std::vector<std::string_view> values;  // sorted
};

struct SchemaRole {
    std::string_view name;
    std::vector<std::string_view> allows;  // ARIA attributes allowed with the role, sorted
    std::vector<std::string_view> needs;   // those it needs
};

struct SchemaElement {
    std::string_view name;                    // as the schema spells it
    std::vector<SchemaAttribute> attributes;  // sorted by lower-cased name, then space
    std::vector<SchemaRole> roles;            // sorted by name
    std::vector<std::string_view> required;   // the attributes without a namespace it must carry
};

// The element of that lower-cased name, or nothing for one the schema does not know.
const SchemaElement* svg_schema_element(std::string_view lowered_name);

// The attribute of that space and lower-cased name the element may carry, or nothing.
const SchemaAttribute* schema_attribute(const SchemaElement& element, SchemaSpace space,
                                        std::string_view lowered_name);

// The role of that name the element may take, or nothing.
const SchemaRole* schema_role(const SchemaElement& element, std::string_view role);

// Whether the schema accepts the value for the attribute.
bool schema_allows_value(const SchemaAttribute& attribute, std::string_view value);

}  // namespace converter_core
