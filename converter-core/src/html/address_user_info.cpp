/*
 * Takes user names and passwords out of addresses, one at a time or across a whole tree. An
 * address the URL parser accepts is judged by its parsed parts; one it refuses is cut as plain
 * text, so failing to parse does not let a password through. The tree walk sends the listed
 * attributes through the same function and writes back just the values that changed.
 */
#include "engine/html/address_user_info.hpp"

#include <algorithm>
#include <array>

#include "engine/net/url.hpp"

namespace converter_core {
namespace {

// Attributes whose value is one address.
constexpr std::array<std::string_view, 10> address_attributes = {
    "href", "src", "poster", "cite", "longdesc", "action", "formaction", "data", "background", "xlink:href"};

bool is_scheme_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// "scheme://user:pw@host/…" as text: everything of the authority up to its last "@" removed.
std::string cut_user_info_from_text(std::string_view text) {
    const std::size_t slashes = text.find("://");
    if (slashes == std::string_view::npos || slashes == 0 ||
        !std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(slashes), is_scheme_character))
        return std::string(text);
    const std::size_t authority = slashes + 3;
    const std::size_t end = std::min(text.find_first_of("/\\?#", authority), text.size());
    const std::size_t at = text.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < authority) return std::string(text);
    return std::string(text.substr(0, authority)) + std::string(text.substr(at + 1));
}

}  // namespace

std::string address_without_user_info(std::string_view address) {
    auto parsed = Url::parse(address);
    if (!parsed) return cut_user_info_from_text(address);
    // Returns the given text, not href(), which could spell an untouched address differently.
    if (!parsed->is_hierarchical() || !parsed->has_user_info()) return std::string(address);
    return parsed->without_user_info().href();
}

std::string with_address_shown_as(std::string_view text, std::string_view address, std::string_view shown) {
    std::string out(text);
    if (address.empty() || shown == address) return out;
    // The search goes on behind the inserted text, so a `shown` that contains `address` is not
    // replaced over and over.
    for (std::size_t at = 0; (at = out.find(address, at)) != std::string::npos; at += shown.size())
        out.replace(at, address.size(), shown);
    return out;
}

void drop_user_info_from_addresses(dom::Node& root) {
    root.walk([](dom::Node& node) {
        if (!node.is_element()) return dom::WalkAction::Continue;
        for (const std::string_view name : address_attributes) {
            const std::string* value = node.attribute(name);
            if (value == nullptr) continue;
            std::string safe = address_without_user_info(*value);
            if (safe != *value) node.set_attribute(name, std::move(safe));
        }
        return dom::WalkAction::Continue;
    });
}

}  // namespace converter_core
