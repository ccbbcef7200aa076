/*
 * Takes out of an HTML tree what could run or load code: whole elements such as scripts and
 * frames, event handler attributes, and address attributes whose value is an active URL. One walk
 * over the tree decides for each element whether to remove it or only to strip its attributes. The
 * string version parses a fragment, cleans its tree and serializes it again.
 */
#include "engine/html/active_content.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "common/ascii_text.hpp"
#include "engine/dom/serializer.hpp"

namespace converter_core {
namespace {

constexpr std::array<std::string_view, 5> kActiveElements = {"script", "iframe", "object", "embed", "form"};

constexpr std::array<std::string_view, 13> kAddressAttributes = {
    "href", "src",      "action",   "formaction", "poster", "background", "cite",
    "data", "codebase", "longdesc", "lowsrc",     "dynsrc", "usemap"};

// SVG is absent because an SVG picture can itself hold script.
constexpr std::array<std::string_view, 4> kPictureDataTypes = {"image/png", "image/gif", "image/jpeg",
                                                               "image/webp"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_event_handler(std::string_view name) {
    // Any name longer than two characters that begins with "on" counts, so new event names need no
    // list.
    return name.size() > 2 && quirevane::common::lower_ascii(name[0]) == 'o' &&
           quirevane::common::lower_ascii(name[1]) == 'n';
}

// A prefixed name (xlink:href, xml:href, any prefix a page makes up) is judged by its local part.
bool is_address_attribute(std::string_view name) {
    // The last colon counts: "a:b:href" is judged as "href".
    const auto colon = name.rfind(':');
    return is_one_of(
        kAddressAttributes,
        quirevane::common::lower_ascii(colon == std::string_view::npos ? name : name.substr(colon + 1)));
}

// SVG <set> and <animate> can give an element a new address (a javascript: link) while it shows.
bool animates_an_address(const dom::Node& element) {
    if (element.name_space() != dom::Namespace::Svg) return false;
    if (element.tag() != "set" && element.tag() != "animate") return false;
    // Matching the ending covers "xlink:href" as well as "href".
    return quirevane::common::lower_ascii(element.attribute_or_empty("attributeName")).ends_with("href");
}

bool is_active_element(const dom::Node& element) {
    if (element.name_space() == dom::Namespace::Html && is_one_of(kActiveElements, element.tag()))
        return true;
    // Foreign content has its own <script>.
    return quirevane::common::lower_ascii(element.tag()) == "script" || animates_an_address(element);
}

// The value as a browser reads its start: white space and control characters taken out, lower
// case; enough of it to hold the scheme and a data URL's media type.
std::string compact_start(std::string_view value) {
    std::string compact;
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Browsers ignore tabs and line breaks inside a scheme, so "java", a line break and
        // "script:" must read as "javascript:".
        if (byte <= 0x20 || byte == 0x7F) continue;
        compact += quirevane::common::lower_ascii(c);
        if (compact.size() >= 32) break;
    }
    return compact;
}

bool is_picture_data_url(std::string_view compact) {
    // The caller has checked for "data:", five characters. From "data:image/png;base64" this
    // leaves "image/png;base64", where ";" follows the type; "image/pngx" is refused.
    const std::string_view type = compact.substr(5);
    return std::any_of(kPictureDataTypes.begin(), kPictureDataTypes.end(), [&](std::string_view picture) {
        return type.starts_with(picture) &&
               (type.size() == picture.size() || type[picture.size()] == ';' || type[picture.size()] == ',');
    });
}

void remove_active_attributes(dom::Node& element) {
    // Names are gathered first, because removing an attribute while looping over the list would
    // disturb the loop.
    std::vector<std::string> active;
    for (const auto& attribute : element.attributes()) {
        if (is_event_handler(attribute.name) ||
            (is_address_attribute(attribute.name) && is_active_url(attribute.value))) {
            active.push_back(attribute.name);
        }
    }
    for (const auto& name : active) element.remove_attribute(name);
}

}  // namespace

bool is_active_url(std::string_view value) {
    // An empty or relative address has none of these schemes and is not active.
    const std::string compact = compact_start(value);
    if (compact.starts_with("javascript:") || compact.starts_with("vbscript:")) return true;
    return compact.starts_with("data:") && !is_picture_data_url(compact);
}

void remove_active_content(dom::Node& scope) {
    scope.walk([](dom::Node& node) {
        if (!node.is_element()) return dom::WalkAction::Continue;
        // Tested before the attributes, since stripping an element about to go would be wasted.
        if (is_active_element(node)) return dom::WalkAction::Remove;
        remove_active_attributes(node);
        return dom::WalkAction::Continue;
    });
}

std::string remove_active_content(std::string_view html) {
    dom::Document document = dom::Document::parse_fragment(html);
    remove_active_content(*document.root());
    // The text is written anew from the tree, so it may differ from the input even when nothing
    // was removed.
    return dom::inner_html(*document.root());
}

}  // namespace converter_core
