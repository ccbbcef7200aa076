/*
 * Writes the value an animation ends on and holds into the element it changes, so the picture
 * shows that state without running the animation. One pass over the tree collects the animations
 * and the elements by id, and a second works through the animations in document order:
 * kept_end_value finds the value, target_of the element, and keep_end_value writes it. Only
 * attributes are changed and the animation elements stay, so the collected pointers remain valid
 * throughout.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/ascii_text.hpp"
#include "engine/svg/animation_end_state.hpp"
#include "engine/svg/drawn_names.hpp"
#include "engine/svg/text.hpp"
#include "engine/xml/xml_handles.hpp"

namespace converter_core {
namespace {

using quirevane::common::lower_ascii;
using quirevane::common::trim_html_space;

constexpr std::array<std::string_view, 4> animations = {"set", "animate", "animateColor", "animateTransform"};

// Properties that are geometry too: readers take them as the attribute the animation names.
constexpr std::array<std::string_view, 10> geometry = {"cx", "cy", "d",     "height", "r",
                                                       "rx", "ry", "width", "x",      "y"};

// The value comes back trimmed and as an own copy, since libxml2's buffer is released on return.
// Callers take an empty result to mean there is nothing to use.
std::string attribute(const xmlNode* element, const char* name, const char* name_space = nullptr) {
    const XmlText value(xmlGetNsProp(element, BAD_CAST name, BAD_CAST name_space));
    return std::string(trim_html_space(xml_view(value.get())));
}

bool is_indefinite(std::string_view value) {
    return lower_ascii(trim_html_space(value)) == "indefinite";
}

// Whether a begin list starts the animation by the clock, without a click or other event.
bool begins_by_the_clock(std::string_view begin) {
    if (trim_html_space(begin).empty()) return true;
    std::size_t at = 0;
    while (at <= begin.size()) {
        const std::size_t end = std::min(begin.find(';', at), begin.size());
        const std::string item = lower_ascii(trim_html_space(begin.substr(at, end - at)));
        // An item counts if it has only the characters of a time, so `click;2s` starts by the
        // clock through its second item, while `indefinite` fails at its n-d-e-f letters and
        // `a.click` at its first.
        const bool clock =
            !item.empty() && item.find_first_not_of("0123456789.:+-hmins ") == std::string::npos;
        if (clock) return true;
        at = end + 1;
    }
    return false;
}

// The value the animation ends on and keeps, or nothing when it does not keep one.
std::optional<std::string> kept_end_value(const xmlNode* animation) {
    const std::string_view name = xml_view(animation->name);
    // An animation that repeats without end settles on no value, and one with an `end` is passed
    // over whatever that says.
    if (!begins_by_the_clock(attribute(animation, "begin")) ||
        is_indefinite(attribute(animation, "repeatCount")) ||
        is_indefinite(attribute(animation, "repeatDur")) || !attribute(animation, "end").empty())
        return std::nullopt;
    const std::string duration = attribute(animation, "dur");
    // A <set> without a duration holds its value for good; another animation needs one to end.
    const bool lasts = name == "set" && (duration.empty() || is_indefinite(duration));
    if (!lasts && (duration.empty() || is_indefinite(duration) || attribute(animation, "fill") != "freeze"))
        return std::nullopt;
    const std::string values = attribute(animation, "values");
    if (!values.empty()) {
        std::string_view last;
        // The last item that is not blank is the end value, so `0;5;10;` gives 10. A `values` list
        // takes precedence over `to`.
        for (std::size_t at = 0; at <= values.size();) {
            const std::size_t end = std::min(values.find(';', at), values.size());
            const std::string_view item = trim_html_space(std::string_view(values).substr(at, end - at));
            if (!item.empty()) last = item;
            at = end + 1;
        }
        if (last.empty()) return std::nullopt;
        return std::string(last);
    }
    const std::string to = attribute(animation, "to");
    if (to.empty()) return std::nullopt;
    return to;
}

// The element the animation changes: the one its fragment names, else its parent.
xmlNode* target_of(xmlNode* animation, const std::unordered_map<std::string, xmlNode*>& by_id) {
    std::string reference = attribute(animation, "href");
    if (reference.empty()) reference = attribute(animation, "href", xlink_namespace.data());
    if (reference.empty())
        return animation->parent && animation->parent->type == XML_ELEMENT_NODE ? animation->parent : nullptr;
    // Only a fragment of this same document can be followed; another address, or an id no element
    // has, leaves the animation without a target.
    if (!reference.starts_with('#')) return nullptr;
    const auto found = by_id.find(reference.substr(1));
    return found == by_id.end() ? nullptr : found->second;
}

void keep_end_value(xmlNode* animation, xmlNode* target, const std::string& value) {
    const bool transform = xml_view(animation->name) == "animateTransform";
    std::string name = attribute(animation, "attributeName");
    if (transform && name.empty()) name = "transform";
    // An animation never gives an address or a handler: the picture is checked without animations.
    if (name.empty() || name.find(':') != std::string::npos || lower_ascii(name) == "href" ||
        lower_ascii(name).starts_with("on"))
        return;
    if (transform) {
        const std::string type = attribute(animation, "type");
        // With type rotate and value 45 this gives `rotate(45)`. A sum on an element with
        // `scale(2)` gives `scale(2) rotate(45)`: the order matters, as the added transform works
        // inside the element's own.
        std::string written = (type.empty() ? "translate" : type) + "(" + value + ")";
        const std::string own = attribute(target, name.c_str());
        if (attribute(animation, "additive") == "sum" && !own.empty()) written = own + " " + written;
        xmlSetProp(target, BAD_CAST name.c_str(), BAD_CAST written.c_str());
        return;
    }
    const std::string lowered = lower_ascii(name);
    if (is_drawn_property(lowered) &&
        std::find(geometry.begin(), geometry.end(), lowered) == geometry.end()) {
        // Over the picture's style, as the animation's value is.
        const std::string style = attribute(target, "style");
        // Appended last because the later declaration of a property wins: `fill:red` with an end
        // value of blue becomes `fill:red;fill:blue`.
        xmlSetProp(target, BAD_CAST "style",
                   BAD_CAST(style + (style.empty() ? "" : ";") + lowered + ":" + value).c_str());
        return;
    }
    // The name keeps its letter case here, since XML tells `viewBox` from `viewbox`.
    xmlSetProp(target, BAD_CAST name.c_str(), BAD_CAST value.c_str());
}

bool is_animation(const xmlNode* node) {
    return node->type == XML_ELEMENT_NODE && node->ns && xml_view(node->ns->href) == svg_namespace &&
           std::find(animations.begin(), animations.end(), xml_view(node->name)) != animations.end();
}

}  // namespace

void keep_smil_end_states(xmlNode* root) {
    std::vector<xmlNode*> found;
    std::unordered_map<std::string, xmlNode*> by_id;
    for (xmlNode* node = root; node; node = const_cast<xmlNode*>(next_xml_element(node, root))) {
        if (is_animation(node)) found.push_back(node);
        // The first element with an id keeps it if another repeats it. The map is filled before
        // any animation is applied, because a target may stand later in the document.
        if (const XmlText id(xmlGetNoNsProp(node, BAD_CAST "id")); id && *id.get())
            by_id.try_emplace(std::string(xml_view(id.get())), node);
    }
    // A later animation of the same attribute writes over an earlier one, and a summed transform
    // builds on what the earlier ones left.
    for (xmlNode* animation : found) {
        const auto value = kept_end_value(animation);
        xmlNode* target = value ? target_of(animation, by_id) : nullptr;
        if (target) keep_end_value(animation, target, *value);
    }
}

}  // namespace converter_core
