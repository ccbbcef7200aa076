/*
 * Walks an SVG tree and returns, as a phrase ready for a message, the first thing in it that a
 * fixed table does not admit, or nothing when the whole tree passes. One walk first asks whether
 * anything sets a font size. A second then checks each element's name, attributes and text, and
 * the first answer decides whether em and ex are readable in lengths the count must resolve. Names
 * are looked up in the table, and the row found picks the small text test its value must pass.
 * These tests judge only the form of a value and keep nothing of it.
 */
#include "engine/svg/drawing_list.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/ascii_text.hpp"
#include "engine/svg/style_values.hpp"
#include "engine/xml/xml_handles.hpp"

namespace converter_core {
namespace {

using quirevane::common::is_html_space;
using quirevane::common::lower_ascii;
using quirevane::common::trim_html_space;

// The vocabulary a row belongs to. A lookup compares it before the name, because one name can
// stand in two vocabularies: "style" is both an element and an attribute, and "mask" both an
// element and a property.
enum class Kind { element, attribute, property, selector };

// The forms of value the count reads as a reader does.
enum class Form {
    none,            // an element or a selector: no value
    text,            // any text, which draws nothing or is drawn as text (ids, classes, labels)
    number,          // a plain number
    numbers,         // numbers, blanks or commas between
    // The font units read here are em and ex; "2rem" or "5vw" is refused.
    length,          // a number with no unit, an absolute or a font unit, or a percentage
    counted_length,  // a length the count resolves itself: no font unit
    lengths,         // lengths, blanks or commas between
    opacity,         // a number or a percentage
    paint,           // none, a colour or url(#id) with a colour or none after it
    color,           // a colour: #hex, a name, rgb(), rgba(), hsl(), hsla()
    keyword,         // one of the row's keywords
    transform,       // matrix(), translate(), scale(), rotate(), skewX(), skewY()
    // Tested by its characters alone, not parsed into commands.
    path_data,       // path data
    view_box,        // four numbers
    aspect,          // preserveAspectRatio
    // An embedded picture is recognised by its "data:image/" start, so an href to another document
    // is refused.
    reference,       // "#id", or an embedded picture on <image>
    marker,          // none or url(#id)
    dash_array,      // none or lengths in user units or absolute units, none negative
    font_family,     // at most eight families
    font,            // the font shorthand: style and weight keywords, a size, families
    font_size,       // a length or a size keyword
    angle,           // auto, auto-start-reverse or an angle
};

// One row of the table. Its views point at string literals, so rows own nothing and can be
// constexpr.
struct Listed {
    Kind kind;
    // The star stands for at least one character: "aria-*" lists "aria-label" but not "aria-", and
    // "fe*" lists "feblend" but not "fe".
    std::string_view name;  // lower case; a name ending in "*" lists every name it starts
    // A row for an attribute or property has to name a form, since the default admits no value at
    // all.
    Form form = Form::none;
    // Lower-case words with blanks between, read only when the form is keyword.
    std::string_view keywords = {};
};

// What the count models. The elements are those of plain drawings (shapes, text, groups, <use>,
// gradients, clip paths, markers, embedded pictures) and those whose cost the count takes by
// their area (filters and their primitives, masks, patterns); the properties are those a reader
// draws them with, in the forms the count reads.
constexpr auto drawing_list = std::to_array<Listed>({
    {Kind::element, "svg"},
    {Kind::element, "g"},
    {Kind::element, "defs"},
    {Kind::element, "symbol"},
    {Kind::element, "use"},
    {Kind::element, "a"},
    {Kind::element, "switch"},
    {Kind::element, "title"},
    {Kind::element, "desc"},
    {Kind::element, "metadata"},
    {Kind::element, "style"},
    {Kind::element, "path"},
    {Kind::element, "rect"},
    {Kind::element, "circle"},
    {Kind::element, "ellipse"},
    {Kind::element, "line"},
    {Kind::element, "polyline"},
    {Kind::element, "polygon"},
    {Kind::element, "text"},
    {Kind::element, "tspan"},
    {Kind::element, "textpath"},
    {Kind::element, "image"},
    {Kind::element, "lineargradient"},
    {Kind::element, "radialgradient"},
    {Kind::element, "stop"},
    {Kind::element, "clippath"},
    {Kind::element, "marker"},
    {Kind::element, "mask"},
    {Kind::element, "pattern"},
    {Kind::element, "filter"},
    {Kind::element, "fe*"},

    {Kind::attribute, "id", Form::text},
    {Kind::attribute, "class", Form::text},
    {Kind::attribute, "style", Form::text},
    {Kind::attribute, "lang", Form::text},
    {Kind::attribute, "role", Form::text},
    {Kind::attribute, "aria-*", Form::text},
    {Kind::attribute, "data-*", Form::text},
    {Kind::attribute, "focusable", Form::text},
    {Kind::attribute, "version", Form::text},
    {Kind::attribute, "baseprofile", Form::text},
    {Kind::attribute, "type", Form::keyword,
     "text/css matrix saturate huerotate luminancetoalpha identity "
     "table discrete linear gamma fractalnoise turbulence"},
    {Kind::attribute, "media", Form::keyword, "all screen"},
    {Kind::attribute, "space", Form::keyword, "default preserve"},
    {Kind::attribute, "href", Form::reference},
    {Kind::attribute, "x", Form::lengths},
    {Kind::attribute, "y", Form::lengths},
    {Kind::attribute, "dx", Form::lengths},
    {Kind::attribute, "dy", Form::lengths},
    {Kind::attribute, "x1", Form::counted_length},
    {Kind::attribute, "y1", Form::counted_length},
    {Kind::attribute, "x2", Form::counted_length},
    {Kind::attribute, "y2", Form::counted_length},
    {Kind::attribute, "cx", Form::counted_length},
    {Kind::attribute, "cy", Form::counted_length},
    {Kind::attribute, "fx", Form::counted_length},
    {Kind::attribute, "fy", Form::counted_length},
    {Kind::attribute, "fr", Form::counted_length},
    {Kind::attribute, "d", Form::path_data},
    {Kind::attribute, "points", Form::numbers},
    {Kind::attribute, "viewbox", Form::view_box},
    {Kind::attribute, "preserveaspectratio", Form::aspect},
    {Kind::attribute, "transform", Form::transform},
    {Kind::attribute, "gradienttransform", Form::transform},
    {Kind::attribute, "patterntransform", Form::transform},
    {Kind::attribute, "offset", Form::opacity},
    {Kind::attribute, "gradientunits", Form::keyword, "userspaceonuse objectboundingbox"},
    {Kind::attribute, "spreadmethod", Form::keyword, "pad reflect repeat"},
    {Kind::attribute, "clippathunits", Form::keyword, "userspaceonuse objectboundingbox"},
    {Kind::attribute, "maskunits", Form::keyword, "userspaceonuse objectboundingbox"},
    {Kind::attribute, "maskcontentunits", Form::keyword, "userspaceonuse objectboundingbox"},
    {Kind::attribute, "patternunits", Form::keyword, "userspaceonuse objectboundingbox"},
    {Kind::attribute, "patterncontentunits", Form::keyword, "userspaceonuse objectboundingbox"},
    {Kind::attribute, "filterunits", Form::keyword, "userspaceonuse objectboundingbox"},
    {Kind::attribute, "primitiveunits", Form::keyword, "userspaceonuse objectboundingbox"},
    {Kind::attribute, "markerunits", Form::keyword, "strokewidth userspaceonuse"},
    {Kind::attribute, "markerwidth", Form::counted_length},
    {Kind::attribute, "markerheight", Form::counted_length},
    {Kind::attribute, "refx", Form::counted_length},
    {Kind::attribute, "refy", Form::counted_length},
    {Kind::attribute, "orient", Form::angle},
    {Kind::attribute, "startoffset", Form::counted_length},
    {Kind::attribute, "in", Form::text},
    {Kind::attribute, "in2", Form::text},
    {Kind::attribute, "result", Form::text},
    {Kind::attribute, "stddeviation", Form::numbers},
    {Kind::attribute, "mode", Form::keyword,
     "normal multiply screen darken lighten overlay color-dodge color-burn hard-light soft-light "
     "difference exclusion hue saturation color luminosity"},
    {Kind::attribute, "operator", Form::keyword, "over in out atop xor arithmetic lighter erode dilate"},
    {Kind::attribute, "k1", Form::number},
    {Kind::attribute, "k2", Form::number},
    {Kind::attribute, "k3", Form::number},
    {Kind::attribute, "k4", Form::number},
    {Kind::attribute, "values", Form::numbers},
    {Kind::attribute, "tablevalues", Form::numbers},
    {Kind::attribute, "slope", Form::number},
    {Kind::attribute, "intercept", Form::number},
    {Kind::attribute, "amplitude", Form::number},
    {Kind::attribute, "exponent", Form::number},
    {Kind::attribute, "numoctaves", Form::number},
    {Kind::attribute, "basefrequency", Form::numbers},
    {Kind::attribute, "seed", Form::number},
    {Kind::attribute, "stitchtiles", Form::keyword, "stitch nostitch"},
    {Kind::attribute, "order", Form::numbers},
    {Kind::attribute, "kernelmatrix", Form::numbers},
    {Kind::attribute, "divisor", Form::number},
    {Kind::attribute, "bias", Form::number},
    {Kind::attribute, "targetx", Form::number},
    {Kind::attribute, "targety", Form::number},
    {Kind::attribute, "edgemode", Form::keyword, "duplicate wrap none"},
    {Kind::attribute, "preservealpha", Form::keyword, "true false"},
    {Kind::attribute, "radius", Form::numbers},
    {Kind::attribute, "scale", Form::number},
    {Kind::attribute, "xchannelselector", Form::keyword, "r g b a"},
    {Kind::attribute, "ychannelselector", Form::keyword, "r g b a"},

    {Kind::property, "width", Form::counted_length},
    {Kind::property, "height", Form::counted_length},
    {Kind::property, "r", Form::counted_length},
    {Kind::property, "rx", Form::counted_length},
    {Kind::property, "ry", Form::counted_length},
    {Kind::property, "fill", Form::paint},
    {Kind::property, "stroke", Form::paint},
    {Kind::property, "color", Form::color},
    {Kind::property, "stop-color", Form::color},
    {Kind::property, "flood-color", Form::color},
    {Kind::property, "lighting-color", Form::color},
    {Kind::property, "opacity", Form::opacity},
    {Kind::property, "fill-opacity", Form::opacity},
    {Kind::property, "stroke-opacity", Form::opacity},
    {Kind::property, "stop-opacity", Form::opacity},
    {Kind::property, "flood-opacity", Form::opacity},
    {Kind::property, "fill-rule", Form::keyword, "nonzero evenodd"},
    {Kind::property, "clip-rule", Form::keyword, "nonzero evenodd"},
    {Kind::property, "stroke-width", Form::counted_length},
    {Kind::property, "stroke-linecap", Form::keyword, "butt round square"},
    {Kind::property, "stroke-linejoin", Form::keyword, "miter round bevel"},
    {Kind::property, "stroke-miterlimit", Form::number},
    {Kind::property, "stroke-dasharray", Form::dash_array},
    {Kind::property, "stroke-dashoffset", Form::counted_length},
    {Kind::property, "marker", Form::marker},
    {Kind::property, "marker-start", Form::marker},
    {Kind::property, "marker-mid", Form::marker},
    {Kind::property, "marker-end", Form::marker},
    {Kind::property, "clip-path", Form::marker},
    {Kind::property, "mask", Form::marker},
    {Kind::property, "filter", Form::marker},
    {Kind::property, "mix-blend-mode", Form::keyword,
     "normal multiply screen darken lighten overlay color-dodge color-burn hard-light soft-light "
     "difference exclusion hue saturation color luminosity"},
    {Kind::property, "isolation", Form::keyword, "auto isolate"},
    {Kind::property, "display", Form::keyword, "inline block inline-block none"},
    {Kind::property, "visibility", Form::keyword, "visible hidden collapse"},
    {Kind::property, "overflow", Form::keyword, "visible hidden auto scroll"},
    {Kind::property, "font", Form::font},
    {Kind::property, "font-family", Form::font_family},
    {Kind::property, "font-size", Form::font_size},
    {Kind::property, "font-weight", Form::keyword,
     "normal bold bolder lighter 100 200 300 400 500 600 700 800 900"},
    {Kind::property, "font-style", Form::keyword, "normal italic oblique"},
    {Kind::property, "font-variant", Form::keyword, "normal small-caps"},
    {Kind::property, "text-anchor", Form::keyword, "start middle end"},
    {Kind::property, "dominant-baseline", Form::keyword,
     "auto middle central hanging alphabetic ideographic mathematical text-before-edge text-after-edge "
     "text-top text-bottom"},
    {Kind::property, "alignment-baseline", Form::keyword,
     "auto baseline middle central hanging alphabetic ideographic mathematical before-edge after-edge "
     "text-before-edge text-after-edge"},
    {Kind::property, "baseline-shift", Form::keyword, "baseline sub super"},
    {Kind::property, "text-decoration", Form::keyword, "none underline overline line-through"},
    {Kind::property, "letter-spacing", Form::length},
    {Kind::property, "word-spacing", Form::length},
    {Kind::property, "white-space", Form::keyword, "normal pre nowrap pre-wrap pre-line"},
    {Kind::property, "direction", Form::keyword, "ltr rtl"},
    {Kind::property, "unicode-bidi", Form::keyword, "normal embed isolate bidi-override"},
    {Kind::property, "shape-rendering", Form::keyword, "auto optimizespeed crispedges geometricprecision"},
    {Kind::property, "text-rendering", Form::keyword,
     "auto optimizespeed optimizelegibility geometricprecision"},
    {Kind::property, "image-rendering", Form::keyword, "auto optimizespeed optimizequality pixelated"},
    {Kind::property, "color-interpolation", Form::keyword, "auto srgb linearrgb"},
    {Kind::property, "color-interpolation-filters", Form::keyword, "auto srgb linearrgb"},
    {Kind::property, "pointer-events", Form::keyword,
     "auto none all visible visiblepainted visiblefill visiblestroke painted fill stroke"},
    {Kind::property, "cursor", Form::keyword, "auto default pointer move text crosshair"},

    {Kind::selector, "type"},
    {Kind::selector, "*"},
    {Kind::selector, ".class"},
    {Kind::selector, "#id"},
    {Kind::selector, "descendant"},
    {Kind::selector, ">"},
});

// Scans the table and gives the first row of this kind that matches the name, or null. The name
// must already be lower case. For "feblend" against "fe*", the name has 7 characters, no fewer
// than the row's 3, and starts with "fe", so the row matches. The pointer goes into the constant
// table and stays valid for the whole run.
const Listed* listed(Kind kind, std::string_view name) {
    for (const Listed& row : drawing_list) {
        if (row.kind != kind) continue;
        if (row.name == name || (row.name.ends_with('*') && name.size() >= row.name.size() &&
                                 name.starts_with(row.name.substr(0, row.name.size() - 1))))
            return &row;
    }
    return nullptr;
}

// The value's pieces split at blanks and commas.
std::vector<std::string_view> pieces(std::string_view text) {
    // The pieces are views into the text passed in and must not outlive it. Runs of separators
    // count as one, so "1, 2,,3" gives three pieces, and a text of blanks and commas gives none.
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (is_html_space(text[at]) || text[at] == ',')) ++at;
        std::size_t end = at;
        while (end < text.size() && !is_html_space(text[end]) && text[end] != ',') ++end;
        // After trailing separators both positions stand at the end of the text, and this test
        // keeps an empty piece from being added.
        if (end > at) found.push_back(text.substr(at, end - at));
        at = end;
    }
    return found;
}

// A number and what follows it.
std::optional<std::pair<double, std::string_view>> leading_number(std::string_view text) {
    // from_chars does not accept a leading plus sign, which SVG and CSS numbers may carry.
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    // Reads the longest number at the front, whatever the locale. "1e3px" gives 1000 and leaves
    // "px". "2em" gives 2 and leaves "em", because an e with no digits after it is not an
    // exponent.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", so a finite value has to be asked for. A number that
    // fits a double but not a float, such as 1e39, is refused too.
    if (error != std::errc() || !std::isfinite(value) || std::abs(value) > std::numeric_limits<float>::max())
        return std::nullopt;
    return std::pair{value, std::string_view(end, text.data() + text.size())};
}

// Nothing may follow the number, not even a blank, so callers pass trimmed values or single
// pieces.
bool is_number(std::string_view text) {
    const auto read = leading_number(text);
    return read && read->second.empty();
}

// The unit must follow the number directly and be in lower case: "12px" passes and "12 px" does
// not. `font_units` adds em and ex, so a caller that must turn the length into a size passes true
// only when the font size is known.
bool is_length(std::string_view text, bool font_units) {
    const auto read = leading_number(text);
    if (!read) return false;
    for (std::string_view unit : {"", "px", "pt", "pc", "in", "cm", "mm", "%"}) {
        if (read->second == unit) return true;
    }
    return font_units && (read->second == "em" || read->second == "ex");
}

// In this template Form names the type of the test passed in and hides the enum of the same name.
template <typename Form>
bool all_pieces(std::string_view text, Form form) {
    const auto found = pieces(text);
    // all_of holds for an empty range, so without the first test a value of nothing but commas
    // would pass as a list.
    return !found.empty() && std::ranges::all_of(found, form);
}

// Compares whole words: "over" does not match "overlay", and a value of two words, such as "bold
// italic", matches nothing. An empty value never matches either, because the split yields no empty
// pieces.
bool is_keyword(std::string_view keywords, std::string_view value) {
    for (std::string_view keyword : pieces(keywords)) {
        if (keyword == value) return true;
    }
    return false;
}

// Expects lower case, so "#FFF" passes only once lowered. The digit counts are those of CSS: three
// or six digits, or four or eight with an alpha. A lone "#" has no bad digit but fails on its
// length.
bool is_hex_color(std::string_view text) {
    if (!text.starts_with('#')) return false;
    text.remove_prefix(1);
    const bool hex =
        std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    return hex && (text.size() == 3 || text.size() == 4 || text.size() == 6 || text.size() == 8);
}

// The arguments of a function value "name(arguments)" of one of `names`, or nothing.
std::optional<std::string_view> function_arguments(std::string_view text,
                                                   std::initializer_list<std::string_view> names) {
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos || !text.ends_with(')')) return std::nullopt;
    const std::string_view name = trim_html_space(text.substr(0, open));
    if (std::ranges::find(names, name) == names.end()) return std::nullopt;
    // The text ends with ")" after the "(" found, so the length cannot drop below zero. For
    // "rgb(1,2,3)", 10 characters with "(" at 3, it takes 10 - 3 - 2 = 5 characters from position
    // 4: "1,2,3".
    const std::string_view arguments = text.substr(open + 1, text.size() - open - 2);
    // Refuses nested calls such as calc() or var(), and also two functions in a row: in "scale(2)
    // rotate(3)" the text between the first "(" and the last ")" holds parentheses of its own.
    if (arguments.find_first_of("()") != std::string_view::npos) return std::nullopt;
    return arguments;
}

bool is_color(std::string_view text) {
    if (is_hex_color(text)) return true;
    // A run of letters is taken as a colour name without looking it up. The words left out are
    // CSS-wide keywords, whose colour comes from somewhere other than the value itself.
    if (!text.empty() && std::ranges::all_of(text, [](char c) { return c >= 'a' && c <= 'z'; }))
        return text != "inherit" && text != "initial" && text != "unset" && text != "revert";
    const auto arguments = function_arguments(text, {"rgb", "rgba", "hsl", "hsla"});
    if (!arguments) return false;
    for (std::string_view piece : pieces(*arguments)) {
        // The slash before an alpha, as in "rgb(1 2 3 / 50%)", comes out as a piece of its own
        // when it has blanks around it, and it is not a number.
        if (piece == "/") continue;
        const auto read = leading_number(piece);
        if (!read || !(read->second.empty() || read->second == "%" || read->second == "deg")) return false;
    }
    return true;
}

bool is_fragment_url(std::string_view text) {
    return url_fragment(text).has_value();
}

// Plain colours are tried first, because rgb() and its like also hold a ")" and would otherwise be
// read as a reference. In "url(#a) red" the ")" stands at 6, so the first 7 characters must be a
// url(#id) and "red" is the fallback.
bool is_paint(std::string_view text) {
    if (text == "none" || is_color(text)) return true;
    const std::size_t close = text.find(')');
    if (close == std::string_view::npos) return false;
    const std::string_view fallback = trim_html_space(text.substr(close + 1));
    return is_fragment_url(text.substr(0, close + 1)) &&
           (fallback.empty() || fallback == "none" || is_color(fallback));
}

// Cuts the list at each ")" and tests one function at a time. "translate(3 4) scale(2)" closes
// first at 13, and the next round starts at 14 and skips the blank. Arguments are plain numbers,
// so "translate(3px)" is refused. A text with no function is refused as well, since `any` stays
// false.
bool is_transform(std::string_view text) {
    std::size_t at = 0;
    bool any = false;
    while (at < text.size()) {
        while (at < text.size() && (is_html_space(text[at]) || text[at] == ',')) ++at;
        if (at == text.size()) break;
        const std::size_t close = text.find(')', at);
        if (close == std::string_view::npos) return false;
        const auto arguments = function_arguments(
            text.substr(at, close + 1 - at), {"matrix", "translate", "scale", "rotate", "skewx", "skewy"});
        if (!arguments || !all_pieces(*arguments, is_number)) return false;
        any = true;
        at = close + 1;
    }
    return any;
}

// Checks the alphabet only: digits, signs, separators, exponents and command letters. The order
// and number of arguments are not looked at, so a pass does not mean the data parses.
bool is_path_data(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        return is_html_space(c) || (c >= '0' && c <= '9') ||
               std::string_view(".,+-eEmlhvcsqtazMLHVCSQTAZ").find(c) != std::string_view::npos;
    });
}

bool is_aspect(std::string_view text) {
    const auto found = pieces(text);
    if (found.empty() || found.size() > 3) return false;
    std::size_t at = found.front() == "defer" ? 1 : 0;
    // "defer" needs an alignment after it.
    if (at == found.size()) return false;
    const std::string_view align = found[at++];
    // The alignments are eight characters long with the y in the middle: in "xmidymid" it stands
    // at position 4. Only this shape is tested, not the letters between.
    const bool aligned = align == "none" || (align.size() == 8 && align.starts_with('x') && align[4] == 'y');
    return aligned &&
           (at == found.size() || (at + 1 == found.size() && (found[at] == "meet" || found[at] == "slice")));
}

// The sign is tested apart, because is_length accepts negative numbers.
bool is_dash_length(std::string_view text, bool font_units) {
    const auto read = leading_number(text);
    return read && read->first >= 0 && is_length(text, font_units);
}

// Splits at every comma, even inside quotes, so a quoted name that contains a comma falls into two
// halves that are neither quoted nor plain, and the value is refused.
bool is_font_family(std::string_view text) {
    std::size_t families = 0;
    std::size_t at = 0;
    // The bound includes the end of the text, so an empty value or one with a trailing comma gives
    // an empty family and is refused. After the last family `at` is one past the end, and the loop
    // stops.
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string_view family = trim_html_space(text.substr(at, comma - at));
        const bool quoted = family.size() >= 2 && (family.front() == '"' || family.front() == '\'') &&
                            family.back() == family.front();
        const bool named = !family.empty() && std::ranges::all_of(family, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ' ';
        });
        if (!quoted && !named) return false;
        // These words pass as plain names but do not name a font.
        if (family == "inherit" || family == "initial" || family == "unset") return false;
        ++families;
        at = comma + 1;
    }
    return families <= 8;
}

bool is_font_size(std::string_view text) {
    return is_length(text, true) ||
           is_keyword("xx-small x-small small medium large x-large xx-large smaller larger", text);
}

// Skips style and weight words until the first other token, which must be the size, and takes all
// that follows as families. In "italic bold 12px/1.5 serif", two words are skipped, "12px/1.5" is
// split at its slash into a size and a line height, and "serif" is the family. The shorthand needs
// both size and family, so "bold" or "12px" alone is refused.
bool is_font(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && !is_html_space(text[end])) ++end;
        std::string_view token = text.substr(at, end - at);
        at = end;
        while (at < text.size() && is_html_space(text[at])) ++at;
        if (token.empty()) continue;
        // A bare number such as 400 is caught here as a weight, before it could be read as a size.
        if (is_keyword(
                "normal italic oblique small-caps bold bolder lighter 100 200 300 400 500 600 700 800 900",
                token))
            continue;
        if (const std::size_t slash = token.find('/'); slash != std::string_view::npos) {
            if (!is_length(token.substr(slash + 1), true) && !is_number(token.substr(slash + 1)))
                return false;
            // The line height is passed over once its form is known; only the part before the
            // slash is the size.
            token = token.substr(0, slash);
        }
        return is_font_size(token) && at < text.size() && is_font_family(text.substr(at));
    }
    return false;
}

bool is_reference(std::string_view text) {
    return (text.starts_with('#') && text.size() > 1) || text.starts_with("data:image/");
}

// The first blank in the list of units is only a separator. is_keyword cannot match an empty word,
// so a bare number such as "45" is looked up as "deg".
bool is_angle(std::string_view text) {
    if (text == "auto" || text == "auto-start-reverse") return true;
    const auto read = leading_number(text);
    return read && is_keyword(" deg rad grad turn", read->second.empty() ? "deg" : read->second);
}

// These take their value from a parent, a default or another rule, so the text does not tell what
// is drawn. Callers ask this before the form, because some forms would let such a word through:
// "revert" looks like a plain font family name.
bool is_css_wide_keyword(std::string_view text) {
    return text == "inherit" || text == "initial" || text == "unset" || text == "revert" ||
           text == "revert-layer";
}

// Whether the value has the row's form. Font units are read only where the count knows the font
// size they stand for (`font_units_known`): in a picture that sets none, the initial one.
bool has_value_of(const Listed& row, std::string_view value, bool font_units_known) {
    // A new Form needs a case here; until it has one, its values fall through to the false at the
    // end.
    switch (row.form) {
        case Form::none:
            return false;
        case Form::text:
            return true;
        case Form::number:
            return is_number(value);
        case Form::numbers:
            return all_pieces(value, is_number);
        case Form::length:
            return is_length(value, true);
        case Form::counted_length:
            // width="2em" passes in a picture where nothing sets a font size, and is refused as
            // soon as any element or style sheet sets one. Form::length above takes em either way.
            return is_length(value, font_units_known);
        case Form::lengths:
            return all_pieces(value, [](std::string_view piece) { return is_length(piece, true); });
        case Form::opacity:
            // is_length alone would let "5px" through; the second test leaves only plain numbers
            // and percentages.
            return is_length(value, false) && (is_number(value) || value.ends_with('%'));
        case Form::paint:
            return is_paint(value);
        case Form::color:
            return is_color(value) || value == "currentcolor";
        case Form::keyword:
            return is_keyword(row.keywords, value);
        case Form::transform:
            return is_transform(value);
        case Form::path_data:
            return is_path_data(value);
        case Form::view_box:
            return all_pieces(value, is_number) && pieces(value).size() == 4;
        case Form::aspect:
            return is_aspect(value);
        case Form::reference:
            return is_reference(value);
        case Form::marker:
            return value == "none" || is_fragment_url(value);
        case Form::dash_array:
            return value == "none" || all_pieces(value, [&](std::string_view piece) {
                       return is_dash_length(piece, font_units_known);
                   });
        case Form::font_family:
            return is_font_family(value);
        case Form::font:
            return is_font(value);
        case Form::font_size:
            return is_font_size(value);
        case Form::angle:
            return is_angle(value);
    }
    return false;
}

// Why the declarations of a style attribute or a rule hold something off the list: a property
// not on it, a value of another form, !important, or a declaration that is not one.
std::optional<std::string> off_list_declarations(std::string_view declarations, bool font_units_known) {
    // Every declaration is looked up among the property rows only. So "transform" or "cx", listed
    // as attributes, is refused when it stands in a style, while "fill" passes in both places.
    std::size_t at = 0;
    while (at < declarations.size()) {
        const std::size_t end = std::min(declarations.find(';', at), declarations.size());
        const std::string_view declaration = trim_html_space(declarations.substr(at, end - at));
        at = end + 1;
        // Doubled or trailing semicolons leave empty declarations, which set nothing.
        if (declaration.empty()) continue;
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos) return fmt::format("the declaration {:?}", declaration);
        const std::string_view property = trim_html_space(declaration.substr(0, colon));
        const std::string_view value = trim_html_space(declaration.substr(colon + 1));
        const Listed* row = listed(Kind::property, property);
        if (!row) return fmt::format("the property {}", property);
        // A "!" anywhere refuses the value, since !important changes which declaration wins.
        if (value.find('!') != std::string_view::npos || is_css_wide_keyword(value) ||
            !has_value_of(*row, value, font_units_known))
            return fmt::format("the value {:?} of {}", value, property);
    }
    return std::nullopt;
}

// Why a selector list holds a selector off the list (pseudo-classes, attributes, siblings).
std::optional<std::string> off_list_selectors(std::string_view selectors) {
    // Quotes the whole selector list in the message, not just the part that failed.
    const auto off = [&] { return fmt::format("the selector {:?}", trim_html_space(selectors)); };
    bool any = false;
    // True wherever a compound must come next: at the start, after a comma and after ">". In "g >
    // .a, path" it is cleared by g, set by ">", cleared by .a, set by the comma and cleared by
    // path. A leading ">", a doubled comma or a comma at the end is refused because the flag is
    // still set there.
    bool after_combinator = true;
    for (std::size_t at = 0; at < selectors.size();) {
        const char c = selectors[at];
        std::string_view piece;
        if (is_html_space(c)) {
            ++at;
            continue;
        }
        if (c == ',') {
            if (after_combinator) return off();
            after_combinator = true;
            ++at;
            continue;
        }
        if (c == '>') {
            if (after_combinator) return off();
            piece = ">";
            after_combinator = true;
            ++at;
        } else {
            // One compound: a type or *, then classes and ids, with no blank inside.
            const bool spaced = at > 0 && is_html_space(selectors[at - 1]) && !after_combinator;
            if (spaced && !listed(Kind::selector, "descendant")) return off();
            std::size_t end = at;
            while (end < selectors.size()) {
                const char part = selectors[end];
                std::string_view kind;
                if (part == '*')
                    kind = "*";
                else if (part == '.')
                    kind = ".class";
                else if (part == '#')
                    kind = "#id";
                else if (is_css_name_character(part))
                    kind = "type";
                else
                    break;
                if (!listed(Kind::selector, kind)) return off();
                // A type or * may only open a compound. In "rect.a#b" the type is read at position
                // 0, then the class and the id follow.
                if ((kind == "*" || kind == "type") && end > at) return off();
                ++end;
                while (end < selectors.size() && is_css_name_character(selectors[end])) ++end;
                // Here the last character read is still the "." or "#" itself, so no name followed
                // it.
                if ((kind == ".class" || kind == "#id") && !is_css_name_character(selectors[end - 1]))
                    return off();
            }
            // Nothing could be read at this position, as with ":root", "[href]" or the "+" in "a +
            // b".
            if (end == at) return off();
            // The compound ran into a character that cannot end it, such as the colon of "a:hover"
            // or the bracket of "a[href]".
            if (end < selectors.size() && !is_html_space(selectors[end]) && selectors[end] != ',' &&
                selectors[end] != '>')
                return off();
            piece = selectors.substr(at, end - at);
            after_combinator = false;
            any = true;
            at = end;
        }
        if (piece == ">" && !listed(Kind::selector, ">")) return off();
    }
    // Refuses an empty selector, as in a rule that starts with "{", and one that ends in a comma
    // or ">".
    if (!any || after_combinator) return off();
    return std::nullopt;
}

// Why a style sheet holds something off the list: an at-rule, a selector or a declaration.
std::optional<std::string> off_list_sheet(std::string_view text, bool font_units_known) {
    // The sheet without its comments and without the HTML comment marks CSS passes over.
    const std::string uncommented = style_without_comments(text);
    std::string sheet;
    for (std::size_t at = 0; at < uncommented.size();) {
        const std::string_view rest = std::string_view(uncommented).substr(at);
        const std::size_t mark = rest.starts_with("<!--") ? 4 : rest.starts_with("-->") ? 3 : 0;
        // A mark becomes a blank rather than nothing, so that the words on its two sides do not
        // run together.
        sheet += mark ? ' ' : uncommented[at];
        at += mark ? mark : 1;
    }
    // A view into `sheet`, which has to live until the loop ends. The reasons returned are strings
    // of their own and outlast it.
    const std::string_view rest_of = sheet;
    for (std::size_t at = 0; at < rest_of.size();) {
        while (at < rest_of.size() && is_html_space(rest_of[at])) ++at;
        if (at == rest_of.size()) break;
        // Stops at any at-rule, @media and @import among them, so below this line only plain rules
        // are left to read.
        if (rest_of[at] == '@') return std::string("an at-rule in its style sheet");
        const std::size_t open = rest_of.find('{', at);
        // With no "{" left, `close` takes the same npos, so a stray word at the end of the sheet
        // is reported as an open rule as well.
        const std::size_t close = open == std::string_view::npos ? open : rest_of.find('}', open);
        if (close == std::string_view::npos) return std::string("a rule left open in its style sheet");
        const std::string_view block = rest_of.substr(open + 1, close - open - 1);
        // The block ends at the first "}", so in "a{b{c:d}}" it is "b{c:d", and the "{" inside
        // gives the nesting away.
        if (block.find('{') != std::string_view::npos) return std::string("a nested rule in its style sheet");
        if (auto off = off_list_selectors(rest_of.substr(at, open - at))) return off;
        if (auto off = off_list_declarations(block, font_units_known)) return off;
        at = close + 1;
    }
    return std::nullopt;
}

// Whether the text holds a letter under more combining marks (of any script: general categories
// Mn, Mc and Me) than a script ever stacks.
bool stacks_marks(std::string_view text) {
    constexpr int most_marks = 16;
    int run = 0;
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        UChar32 code = 0;
        // U8_NEXT moves `at` past the character it reads, which is why the loop has no step of its
        // own. Malformed bytes give a negative code, which counts as no mark and ends the run.
        U8_NEXT(text.data(), at, length, code);
        const bool mark = code >= 0 && (U_GET_GC_MASK(code) & U_GC_M_MASK) != 0;
        run = mark ? run + 1 : 0;
        // Sixteen marks in a row still pass; the seventeenth does not.
        if (run > most_marks) return true;
    }
    return false;
}

std::optional<std::string> off_list_attribute(const xmlAttr* attribute, bool font_units_known) {
    // Attributes of other namespaces than XLink and XML (a drawing program's own) draw nothing.
    const std::string_view name_space = attribute->ns ? xml_view(attribute->ns->href) : "";
    if (!name_space.empty() && name_space != "http://www.w3.org/1999/xlink" &&
        name_space != "http://www.w3.org/XML/1998/namespace")
        return std::nullopt;
    // The name comes without its prefix, so xlink:href is looked up as "href" and xml:space as
    // "space".
    const std::string name = lower_ascii(xml_view(attribute->name));
    // Lowering would spoil ids and path commands for drawing, but here the value is only tested
    // for its form and then dropped.
    const std::string value = lower_ascii(trim_html_space(xml_text_of(attribute)));
    // A style attribute has a row of form text, which would admit anything, so its declarations
    // are checked before the table is asked.
    if (name == "style") return off_list_declarations(style_without_comments(value), font_units_known);
    // An empty attribute is one a reader passes over, as the count does.
    if (value.empty()) return std::nullopt;
    const Listed* row = listed(Kind::attribute, name);
    // Attribute rows come first, then the properties, which SVG also lets stand as attributes:
    // "width" and "fill" are listed only as properties.
    if (!row) row = listed(Kind::property, name);
    if (!row) return fmt::format("the attribute {}", name);
    // Free text is not tested at all: a class or an id may well be called "initial".
    if (row->form != Form::text &&
        (is_css_wide_keyword(value) || !has_value_of(*row, value, font_units_known)))
        return fmt::format("the value {:?} of {}", value, name);
    return std::nullopt;
}

// Checks one element with its attributes and its own text. Child elements are not entered here,
// because the walk in off_the_drawing_list visits them itself. The name is looked up in lower case
// but reported as it is written.
std::optional<std::string> off_list_element(const xmlNode* element, bool font_units_known) {
    const std::string name = lower_ascii(xml_view(element->name));
    if (!listed(Kind::element, name)) return fmt::format("the element <{}>", xml_view(element->name));
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        if (auto off = off_list_attribute(attribute, font_units_known)) return off;
    }
    for (const xmlNode* child = element->children; child; child = child->next) {
        if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) continue;
        const std::string_view text = xml_view(child->content);
        // Each text or CDATA node of a <style> is read as a complete sheet, so a rule that begins
        // in one node and ends in the next counts as left open.
        if (name == "style") {
            if (auto off = off_list_sheet(text, font_units_known)) return off;
        } else if (stacks_marks(text)) {
            return std::string("a letter under many combining marks");
        }
    }
    return std::nullopt;
}

// Whether an element or its style sets a font size (font-size, or the font shorthand).
bool sets_font_size(const xmlNode* element) {
    const auto in_style = [](std::string_view style) {
        const std::string text = style_without_comments(style);
        return !declared_values(text, "font-size").empty() || !declared_values(text, "font").empty();
    };
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        const std::string name = lower_ascii(xml_view(attribute->name));
        if (name == "font-size" || name == "font" || (name == "style" && in_style(xml_text_of(attribute))))
            return true;
    }
    if (lower_ascii(xml_view(element->name)) != "style") return false;
    for (const xmlNode* child = element->children; child; child = child->next) {
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
            in_style(xml_view(child->content)))
            return true;
    }
    return false;
}

// The elements below `root` in document order, but for what a <metadata> holds, which is never
// drawn; stops early when `visit` returns false.
template <typename Visit>
void each_element(const xmlNode* root, Visit visit) {
    // The root itself is visited first. A <metadata> element is visited too, so its own attributes
    // are checked, but the walk does not go down into it.
    for (const xmlNode* node = root; node;) {
        if (!visit(node)) return;
        node = next_xml_element(node, root, lower_ascii(xml_view(node->name)) != "metadata");
    }
}

}  // namespace

// Takes two walks because a font size set late in the document also decides how lengths before it
// are read. With <rect width="2em"/> followed by <text font-size="10">, the first walk clears the
// flag at the text and the second refuses the rect's width. A null root is walked zero times and
// gives nothing.
std::optional<std::string> off_the_drawing_list(const xmlNode* root) {
    bool font_units_known = true;
    each_element(root, [&](const xmlNode* node) {
        // The flag is overwritten at each element, but the walk stops at the first one that clears
        // it, so a false value lasts.
        font_units_known = !sets_font_size(node);
        return font_units_known;
    });
    std::optional<std::string> off;
    each_element(root, [&](const xmlNode* node) {
        off = off_list_element(node, font_units_known);
        // Stopping at the first finding also keeps a later element that passes from resetting
        // `off` to nothing.
        return !off;
    });
    return off;
}

}  // namespace converter_core
