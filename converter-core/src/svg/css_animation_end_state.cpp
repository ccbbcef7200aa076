/*
 * Writes the final values of CSS animations into the style text that runs them. A first walk
 * gathers the start and end declarations of keyframes from the SVG style elements, and a second
 * pass rewrites those sheets and then the style attributes. For each block, declarations_of feeds
 * animations_of, end_offset picks the keyframe an animation stops on, and that keyframe's
 * declarations are appended as !important. The gathering must be complete before any rewriting,
 * since a rule may name keyframes from a later sheet. All of it rests on past_token, which keeps
 * the scanners from reading punctuation inside comments and strings.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/ascii_text.hpp"
#include "engine/svg/animation_end_state.hpp"
#include "engine/svg/text.hpp"
#include "engine/xml/xml_handles.hpp"

namespace converter_core {
namespace {

using quirevane::common::lower_ascii;
using quirevane::common::trim_html_space;

// Where the piece of style text that starts at `at` ends: past a comment or a quoted string, else
// after the character.
std::size_t past_token(std::string_view text, std::size_t at) {
    // `at` must be inside the text. The result is always past `at`, so loops built on this end,
    // and an unclosed comment or string runs to the end of the text.
    if (text.compare(at, 2, "/*") == 0) {
        const std::size_t end = text.find("*/", at + 2);
        return end == std::string_view::npos ? text.size() : end + 2;
    }
    const char c = text[at];
    // An escape takes the next character with it, so an escaped quote opens no string and an
    // escaped brace closes no block.
    if (c == '\\') return std::min(at + 2, text.size());
    if (c != '"' && c != '\'') return at + 1;
    for (std::size_t inside = at + 1; inside < text.size(); ++inside) {
        if (text[inside] == '\\')
            ++inside;
        else if (text[inside] == c)
            return inside + 1;
    }
    return text.size();
}

// The text split at each top-level `separator` (outside comments, strings, brackets).
std::vector<std::string_view> split_top_level(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    int depth = 0;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '(' || c == '[') ++depth;
        if ((c == ')' || c == ']') && depth > 0) --depth;
        if (c == separator && depth == 0) {
            pieces.push_back(text.substr(start, at - start));
            start = at + 1;
        }
        at = past_token(text, at);
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// Where the block opened at `open` ("{") closes: the index of its "}", or the text's end.
std::size_t block_close(std::string_view text, std::size_t open) {
    // Starts at the opening brace itself, so depth is 1 after the first step and returns to 0 at
    // the matching brace.
    int depth = 0;
    for (std::size_t at = open; at < text.size(); at = past_token(text, at)) {
        if (text[at] == '{') ++depth;
        if (text[at] == '}' && --depth == 0) return at;
    }
    return text.size();
}

std::string without_comments(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t next = past_token(text, at);
        if (text.compare(at, 2, "/*") == 0)
            out += ' ';
        else
            out.append(text.substr(at, next - at));
        at = next;
    }
    return out;
}

struct Declaration {
    std::string name;  // lower case
    std::string value;
    bool important = false;
};

// The declarations of a block of style text, in order.
std::vector<Declaration> declarations_of(std::string_view block) {
    std::vector<Declaration> declarations;
    const std::string text = without_comments(block);
    for (std::string_view piece : split_top_level(text, ';')) {
        // The first colon divides name from value, so a value may hold colons of its own, as in
        // url(data:...). Pieces without a colon are dropped.
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos) continue;
        Declaration declaration{lower_ascii(trim_html_space(piece.substr(0, colon))),
                                std::string(trim_html_space(piece.substr(colon + 1)))};
        const std::string lowered = lower_ascii(declaration.value);
        if (const std::size_t bang = lowered.rfind('!');
            bang != std::string::npos &&
            trim_html_space(std::string_view(lowered).substr(bang + 1)) == "important") {
            declaration.important = true;
            declaration.value =
                std::string(trim_html_space(std::string_view(declaration.value).substr(0, bang)));
        }
        if (!declaration.name.empty()) declarations.push_back(std::move(declaration));
    }
    return declarations;
}

// The keyframes of the picture's sheets by name (lower case): the declarations that stand at
// each end, 0 and 100%, in the order written (a later one wins).
struct KeyframeEnds {
    std::vector<Declaration> start;
    std::vector<Declaration> end;
};
using Keyframes = std::unordered_map<std::string, KeyframeEnds>;

// Gives the keyframe's place as a fraction, so "to" and "100%" are both 1 and "50%" is 0.5. The
// number must fill everything before the percent sign, otherwise there is no offset.
std::optional<double> keyframe_offset(std::string_view selector) {
    const std::string lowered = lower_ascii(trim_html_space(selector));
    if (lowered == "from") return 0.0;
    if (lowered == "to") return 1.0;
    if (!lowered.ends_with('%')) return std::nullopt;
    double percent = 0;
    const auto [end, error] = std::from_chars(lowered.data(), lowered.data() + lowered.size() - 1, percent);
    if (error != std::errc() || end != lowered.data() + lowered.size() - 1) return std::nullopt;
    return percent / 100;
}

bool is_keyframes_prelude(std::string_view prelude) {
    const std::string lowered = lower_ascii(trim_html_space(prelude));
    return lowered.starts_with("@keyframes") || lowered.starts_with("@-webkit-keyframes") ||
           lowered.starts_with("@-moz-keyframes");
}

// The name an @keyframes prelude gives: what follows the at-keyword.
std::string_view keyframes_name(std::string_view prelude) {
    return prelude.substr(std::min(prelude.find_first_of(" \t\r\n\f"), prelude.size()));
}

void read_keyframes(std::string_view name, std::string_view body, Keyframes& keyframes) {
    KeyframeEnds ends;
    for (std::size_t at = 0; at < body.size();) {
        const std::size_t open = body.find('{', at);
        if (open == std::string_view::npos) break;
        const std::size_t close = block_close(body, open);
        const auto declarations = declarations_of(body.substr(open + 1, close - open - 1));
        // A selector list such as "from, to" puts the same declarations on both sides.
        for (std::string_view selector : split_top_level(body.substr(at, open - at), ',')) {
            const auto offset = keyframe_offset(selector);
            auto& side = offset == 0.0 ? ends.start : ends.end;
            // `side` is chosen before this test but used only after it; selectors that are
            // unreadable or lie between the two ends are left out here.
            if (!offset || (*offset != 0.0 && *offset != 1.0)) continue;
            // A keyframe's !important declarations are ignored.
            for (const Declaration& declaration : declarations) {
                if (!declaration.important) side.push_back(declaration);
            }
        }
        at = close + 1;
    }
    // A later set of keyframes replaces an earlier one of the same name instead of merging with
    // it. The name is lower-cased because animation names are lower-cased when read.
    keyframes[lower_ascii(trim_html_space(name))] = std::move(ends);
}

// Calls `on_rule(prelude, body_start, body_end)` for each rule of the sheet with declarations,
// inside @media and other grouping rules too, and reads its @keyframes into `keyframes`.
template <typename OnRule>
void walk_sheet(std::string_view sheet, std::size_t offset, Keyframes* keyframes, const OnRule& on_rule) {
    for (std::size_t at = 0; at < sheet.size();) {
        std::size_t open = at;
        while (open < sheet.size() && sheet[open] != '{' && sheet[open] != ';')
            open = past_token(sheet, open);
        if (open >= sheet.size()) break;
        if (sheet[open] == ';') {  // an at-rule without a block
            at = open + 1;
            continue;
        }
        const std::size_t close = block_close(sheet, open);
        const std::string_view prelude = trim_html_space(sheet.substr(at, open - at));
        const std::string_view body = sheet.substr(open + 1, close - open - 1);
        if (is_keyframes_prelude(prelude)) {
            if (keyframes) read_keyframes(keyframes_name(prelude), body, *keyframes);
        } else if (prelude.starts_with('@')) {
            // At-rules are walked as if they held rules. One that holds plain declarations, such
            // as @font-face, has no inner brace and so reports nothing.
            walk_sheet(body, offset + open + 1, keyframes, on_rule);
        } else {
            on_rule(offset + open + 1, offset + close);
        }
        // For an unclosed block `close` is the text's size, so this goes past the end and the loop
        // stops.
        at = close + 1;
    }
}

// One animation of a declaration block, as far as its end state needs it.
struct Animation {
    std::string name = "none";
    std::string fill_mode = "none";
    std::string direction = "normal";
    std::string count = "1";
};

bool is_time(std::string_view token) {
    return !token.empty() &&
           (std::isdigit(static_cast<unsigned char>(token.front())) || token.front() == '.' ||
            token.front() == '-' || token.front() == '+') &&
           token.ends_with('s');
}

bool is_number(std::string_view token) {
    double number = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), number);
    return error == std::errc() && end == token.data() + token.size();
}

// One item of an `animation` shorthand: its keywords by kind, the name the rest.
Animation animation_of_shorthand(std::string_view item) {
    Animation animation;
    bool named = false, filled = false, directed = false, counted = false;
    // The split knows a single separator, so other white space is turned into blanks first.
    // Repeated blanks give empty pieces, which the loop skips.
    std::string spaced(item);
    std::ranges::replace_if(
        spaced, [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == '\f'; }, ' ');
    for (std::string_view token : split_top_level(spaced, ' ')) {
        const std::string word = lower_ascii(trim_html_space(token));
        // Durations, delays and timing functions such as steps(4) have no bearing on the end
        // state. The split keeps brackets whole, so a function is one word here.
        if (word.empty() || word.find('(') != std::string::npos || is_time(word)) continue;
        if (!filled && (word == "forwards" || word == "backwards" || word == "both" || word == "none")) {
            animation.fill_mode = word;
            filled = true;
        } else if (!directed && (word == "normal" || word == "reverse" || word == "alternate" ||
                                 word == "alternate-reverse")) {
            animation.direction = word;
            directed = true;
        } else if (!counted && (word == "infinite" || is_number(word))) {
            animation.count = word;
            counted = true;
        } else if (word == "linear" || word == "ease" || word == "ease-in" || word == "ease-out" ||
                   word == "ease-in-out" || word == "step-start" || word == "step-end" || word == "running" ||
                   word == "paused") {
            continue;
        } else if (!named) {
            animation.name = word;
            named = true;
        }
    }
    return animation;
}

// Returns at least one item, even for an empty value, which keeps the modulo in animations_of from
// dividing by zero.
std::vector<std::string> list_of(std::string_view value) {
    std::vector<std::string> items;
    for (std::string_view item : split_top_level(value, ','))
        items.push_back(lower_ascii(trim_html_space(item)));
    return items;
}

std::string_view without_vendor_prefix(std::string_view name) {
    for (std::string_view prefix : {"-webkit-", "-moz-"}) {
        if (name.starts_with(prefix)) return name.substr(prefix.size());
    }
    return name;
}

// The animations a block of declarations runs, by its shorthand and longhands in order.
std::vector<Animation> animations_of(const std::vector<Declaration>& declarations) {
    std::vector<Animation> animations;
    for (const Declaration& declaration : declarations) {
        const std::string_view name = without_vendor_prefix(declaration.name);
        if (name == "animation") {
            // The shorthand starts the list afresh, discarding what earlier declarations set.
            animations.clear();
            for (std::string_view item : split_top_level(declaration.value, ','))
                animations.push_back(animation_of_shorthand(item));
            continue;
        }
        std::string Animation::*field = name == "animation-name"              ? &Animation::name
                                        : name == "animation-fill-mode"       ? &Animation::fill_mode
                                        : name == "animation-direction"       ? &Animation::direction
                                        : name == "animation-iteration-count" ? &Animation::count
                                                                              : nullptr;
        if (!field) continue;
        const std::vector<std::string> values = list_of(declaration.value);
        if (field == &Animation::name) animations.resize(values.size());
        // A list shorter than the names repeats: for three names, "forwards, none" gives forwards,
        // none, forwards.
        for (std::size_t i = 0; i < animations.size(); ++i) animations[i].*field = values[i % values.size()];
    }
    return animations;
}

// The keyframe the animation ends on, 0 or 1; nothing when it does not fill forwards or never
// ends, or ends between keyframes.
std::optional<double> end_offset(const Animation& animation) {
    if (animation.fill_mode != "forwards" && animation.fill_mode != "both") return std::nullopt;
    double count = 0;
    const auto [end, error] =
        std::from_chars(animation.count.data(), animation.count.data() + animation.count.size(), count);
    // Fractions, zero and values below 1 are refused. from_chars reads the "inf" of "infinite" as
    // infinity without an error, and the upper limit is what turns that away.
    if (error != std::errc() || count < 1 || count != std::floor(count) || count > 1e9) return std::nullopt;
    const bool even = std::fmod(count, 2) == 0;
    if (animation.direction == "reverse") return 0.0;
    // An alternating animation runs forwards first, so after 2 rounds it is back at the start and
    // after 3 it stands at the end. alternate-reverse is the mirror image.
    if (animation.direction == "alternate") return even ? 0.0 : 1.0;
    if (animation.direction == "alternate-reverse") return even ? 1.0 : 0.0;
    return 1.0;
}

// The declarations a block gets for the end state of its animations, each after `separator`.
std::string end_state_declarations(std::string_view block, const Keyframes& keyframes) {
    std::string added;
    for (const Animation& animation : animations_of(declarations_of(block))) {
        const auto offset = end_offset(animation);
        const auto found = keyframes.find(animation.name);
        if (!offset || found == keyframes.end()) continue;
        for (const Declaration& declaration : *offset == 0.0 ? found->second.start : found->second.end)
            added += ";" + declaration.name + ":" + declaration.value + " !important";
    }
    return added;
}

bool mentions_animation(std::string_view text) {
    return lower_ascii(text).find("animation") != std::string::npos;
}

bool is_svg_style(const xmlNode* node) {
    return node->type == XML_ELEMENT_NODE && node->ns && xml_view(node->ns->href) == svg_namespace &&
           lower_ascii(xml_view(node->name)) == "style";
}

// A sheet as readers read it: the text directly inside its <style>.
std::string sheet_text(const xmlNode* style) {
    std::string sheet;
    for (const xmlNode* child = style->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
            sheet += xml_view(child->content);
    }
    return sheet;
}

std::string with_end_states(std::string_view sheet, const Keyframes& keyframes) {
    std::string out;
    std::size_t copied = 0;
    // No keyframes are collected this time, as they were read before. Keyframe blocks are not
    // reported as rules, so nothing is inserted into them.
    walk_sheet(sheet, 0, nullptr, [&](std::size_t body_start, std::size_t body_end) {
        const std::string added =
            end_state_declarations(sheet.substr(body_start, body_end - body_start), keyframes);
        if (added.empty()) return;
        // Copies up to the closing brace, so the additions land inside the block. Rules arrive in
        // text order and positions refer to the unchanged `sheet`, so `copied` only moves forward;
        // it stays 0 when no rule gained anything.
        out.append(sheet.substr(copied, body_end - copied));
        out += added;
        copied = body_end;
    });
    if (copied == 0) return std::string(sheet);
    out.append(sheet.substr(copied));
    return out;
}

}  // namespace

void keep_css_animation_end_states(xmlNode* root) {
    std::vector<xmlNode*> sheets;
    Keyframes keyframes;
    for (xmlNode* node = root; node; node = const_cast<xmlNode*>(next_xml_element(node, root))) {
        if (!is_svg_style(node)) continue;
        const std::string sheet = sheet_text(node);
        // Sheets with keyframes alone matter too, since rules elsewhere or style attributes may
        // run them.
        if (!mentions_animation(sheet) && lower_ascii(sheet).find("keyframes") == std::string::npos) continue;
        sheets.push_back(node);
        walk_sheet(sheet, 0, &keyframes, [](std::size_t, std::size_t) {});
    }
    if (keyframes.empty()) return;
    for (xmlNode* style : sheets) {
        const std::string sheet = sheet_text(style);
        const std::string ended = with_end_states(sheet, keyframes);
        if (ended == sheet) continue;
        // The old children all go, because the new text already holds their text and CDATA joined
        // together; leaving them would repeat the sheet.
        while (xmlNode* child = style->children) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        }
        xmlAddChild(style,
                    xmlNewDocTextLen(style->doc, BAD_CAST ended.data(), static_cast<int>(ended.size())));
    }
    for (xmlNode* node = root; node; node = const_cast<xmlNode*>(next_xml_element(node, root))) {
        const XmlText style(xmlGetNoNsProp(node, BAD_CAST "style"));
        if (!style || !mentions_animation(xml_view(style.get()))) continue;
        // A style attribute is a block body without braces, so the same function serves and the
        // result can simply be appended. `style` is a copy made by libxml2, so it stays valid
        // while the attribute is replaced.
        const std::string added = end_state_declarations(xml_view(style.get()), keyframes);
        if (!added.empty())
            xmlSetProp(node, BAD_CAST "style", BAD_CAST(std::string(xml_view(style.get())) + added).c_str());
    }
}

bool may_hold_animations(std::string_view svg_text) {
    const auto holds = [&](std::string_view word) {
        return std::search(svg_text.begin(), svg_text.end(), word.begin(), word.end(), [](char a, char b) {
                   return quirevane::common::lower_ascii(a) == b;
               }) != svg_text.end();
    };
    // The words must be lower case, as only the text's side is lowered. "anim" finds the CSS
    // properties and the animate elements alike, and ":set" a set element written with a prefix. A
    // chance hit merely costs the fuller look.
    return holds("anim") || holds("<set") || holds(":set");
}

}  // namespace converter_core
