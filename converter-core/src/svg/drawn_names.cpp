#include "engine/svg/drawn_names.hpp"

#include <algorithm>
#include <array>

#include "common/ascii_text.hpp"
#include "engine/svg/style_values.hpp"

namespace converter_core {
namespace {

// clang-format off
// Sorted, each list, for a binary search. The elements: structure, shapes, text, embedded
// pictures, paint servers, clip paths, masks, markers, filters and their primitives; <title>
// and <desc> paint nothing and stay for what they tell a reader's user.
constexpr std::string_view drawn_elements[] = {
    "a", "circle", "clippath", "defs", "desc", "ellipse", "feblend", "fecolormatrix", "fecomponenttransfer",
    "fecomposite", "feconvolvematrix", "fediffuselighting", "fedisplacementmap", "fedistantlight",
    "fedropshadow", "feflood", "fefunca", "fefuncb", "fefuncg", "fefuncr", "fegaussianblur", "feimage",
    "femerge", "femergenode", "femorphology", "feoffset", "fepointlight", "fespecularlighting",
    "fespotlight", "fetile", "feturbulence", "filter", "g", "image", "line", "lineargradient", "marker",
    "mask", "path", "pattern", "polygon", "polyline", "radialgradient", "rect", "stop", "style", "svg",
    "switch", "symbol", "text", "textpath", "title", "tspan", "use"};

// The properties the engine paints as readers do, by drawing each with and without it.
constexpr std::string_view drawn_properties[] = {
    "baseline-shift", "clip-path", "clip-rule", "color", "color-interpolation-filters", "cx", "cy",
    "direction", "display", "fill", "fill-opacity", "fill-rule", "filter", "flood-color", "flood-opacity",
    "font", "font-family", "font-size", "font-stretch", "font-style", "font-weight", "height", "isolation",
    "letter-spacing", "lighting-color", "marker", "marker-end", "marker-mid", "marker-start", "mask",
    "mask-type", "mix-blend-mode", "opacity", "overflow", "paint-order", "r", "rx", "ry", "shape-rendering",
    "stop-color", "stop-opacity", "stroke", "stroke-dasharray", "stroke-dashoffset", "stroke-linecap",
    "stroke-linejoin", "stroke-miterlimit", "stroke-opacity", "stroke-width", "text-anchor",
    "text-decoration", "text-rendering", "transform", "unicode-bidi", "visibility", "width", "writing-mode",
    "x", "y"};

// The attributes that are no properties: what places, shapes, refers to or names what is drawn
// (a style sheet's selectors may name an id, a class or a language), conditions of a <switch>,
// the parameters of filter primitives, and roles for assistive technology.
constexpr std::string_view drawn_attributes[] = {
    "amplitude", "azimuth", "basefrequency", "bias", "class", "clippathunits", "d", "diffuseconstant",
    "divisor", "dx", "dy", "edgemode", "elevation", "exponent", "filterunits", "fr", "fx", "fy",
    "gradienttransform", "gradientunits", "href", "id", "in", "in2", "intercept", "k1", "k2", "k3", "k4",
    "kernelmatrix", "kernelunitlength", "lang", "limitingconeangle", "markerheight", "markerunits",
    "markerwidth", "maskcontentunits", "maskunits", "method", "mode", "numoctaves", "offset", "operator",
    "order", "orient", "pathlength", "patterncontentunits", "patterntransform", "patternunits", "points", "pointsatx",
    "pointsaty", "pointsatz", "preservealpha", "preserveaspectratio", "primitiveunits", "radius", "refx",
    "refy", "requiredextensions", "result", "role", "scale", "seed", "side", "slope", "spacing",
    "specularconstant", "specularexponent", "spreadmethod", "startoffset", "stddeviation", "stitchtiles",
    "style", "surfacescale", "systemlanguage", "tablevalues", "targetx", "targety", "type", "values",
    "viewbox", "x1", "x2", "xchannelselector", "y1", "y2", "ychannelselector", "z"};

// Properties readers honour as placement, spacing, font choice or rendering hints, which the
// engine leaves out: they add no work of their own to a reader's drawing, so they stay and the
// book shows the picture as the page did (a centred label, a stroke that keeps its width).
constexpr std::string_view laid_out_properties[] = {
    "alignment-baseline", "background-color", "clip", "color-interpolation", "dominant-baseline", "font-feature-settings",
    "font-kerning", "font-variant", "font-variant-caps", "font-variant-east-asian", "font-variant-ligatures",
    "font-variant-numeric", "glyph-orientation-vertical", "image-rendering", "text-decoration-color",
    "text-decoration-line", "text-decoration-style", "text-orientation", "text-transform", "transform-box",
    "transform-origin",
    "vector-effect", "white-space", "word-spacing"};

// Attributes readers honour the same way: text fitted to a length or turned glyph by glyph, and
// the media a style sheet is for.
constexpr std::string_view laid_out_attributes[] = {"lengthadjust", "media", "rotate", "textlength"};
// clang-format on
static_assert(std::ranges::is_sorted(drawn_elements) && std::ranges::is_sorted(drawn_properties) &&
              std::ranges::is_sorted(drawn_attributes) && std::ranges::is_sorted(laid_out_properties) &&
              std::ranges::is_sorted(laid_out_attributes));

// Properties read only from style, never as attributes.
constexpr std::string_view style_only_properties[] = {"background-color",
                                                      "font",
                                                      "font-feature-settings",
                                                      "font-kerning",
                                                      "font-variant-caps",
                                                      "font-variant-east-asian",
                                                      "font-variant-ligatures",
                                                      "font-variant-numeric",
                                                      "isolation",
                                                      "marker",
                                                      "mix-blend-mode",
                                                      "text-decoration-color",
                                                      "text-decoration-line",
                                                      "text-decoration-style",
                                                      "text-orientation",
                                                      "text-transform",
                                                      "transform-box"};
static_assert(std::ranges::is_sorted(style_only_properties));

// Attributes kept whatever follows the prefix: what assistive technology reads, and the data a
// style sheet's selectors may match.
constexpr std::array<std::string_view, 2> drawn_attribute_prefixes = {"aria-", "data-"};

// A declaration's property name as a reader reads it: comments and blanks around it gone, CSS
// escapes decoded, lower-cased.
std::string property_name(std::string_view declaration) {
    const std::size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) return {};
    std::string_view written = declaration.substr(0, colon);
    std::string name;
    for (std::size_t at = 0; at < written.size();) {
        if (written.compare(at, 2, "/*") == 0) {
            const std::size_t end = written.find("*/", at + 2);
            at = end == std::string_view::npos ? written.size() : end + 2;
            continue;
        }
        name += written[at++];
    }
    return quirevane::common::lower_ascii(quirevane::common::trim_html_space(css_unescaped(name)));
}

// Whether a piece of style text between separators declares something: it holds a colon outside
// comments and is no at-rule. Anything else (blanks, a stray word, an @charset) stays as written.
bool is_declaration(std::string_view piece) {
    const std::string text = style_without_comments(piece);
    return text.find(':') != std::string::npos && !quirevane::common::trim_html_space(text).starts_with('@');
}

}  // namespace

bool is_drawn_element(std::string_view element) {
    return std::ranges::binary_search(drawn_elements, element);
}

bool is_drawn_property(std::string_view property) {
    // A custom property only carries a value for var() in the declarations that are kept.
    return std::ranges::binary_search(drawn_properties, property) ||
           std::ranges::binary_search(laid_out_properties, property) || property.starts_with("--");
}

bool is_drawn_attribute(std::string_view attribute) {
    const bool presentation_attribute = is_drawn_property(attribute) && !attribute.starts_with("--") &&
                                        !std::ranges::binary_search(style_only_properties, attribute);
    return presentation_attribute || std::ranges::binary_search(drawn_attributes, attribute) ||
           std::ranges::binary_search(laid_out_attributes, attribute) ||
           std::ranges::any_of(drawn_attribute_prefixes,
                               [&](std::string_view prefix) { return attribute.starts_with(prefix); });
}

std::string with_only_drawn_declarations(std::string_view style) {
    return with_only_declarations_of(style, is_drawn_property);
}

std::string with_only_declarations_of(std::string_view style, bool (*is_kept)(std::string_view property)) {
    std::string out;
    out.reserve(style.size());
    std::size_t start = 0;
    char quote = 0;
    int parentheses = 0;
    for (std::size_t at = 0; at <= style.size(); ++at) {
        const char c = at < style.size() ? style[at] : ';';
        if (quote) {
            if (c == '\\')
                ++at;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (c == '\\') {
            ++at;
            continue;
        }
        if (c == '/' && at + 1 < style.size() && style[at + 1] == '*') {
            const std::size_t end = style.find("*/", at + 2);
            at = end == std::string_view::npos ? style.size() : end + 1;
            continue;
        }
        if (c == '(') ++parentheses;
        if (c == ')' && parentheses > 0) --parentheses;
        if (parentheses > 0 || (c != ';' && c != '{' && c != '}')) continue;
        // A piece that ends in "{" is a rule's selector or an at-rule's prelude; any other is a
        // declaration (or nothing).
        const std::string_view piece = style.substr(start, std::min(at, style.size()) - start);
        const bool removed = c != '{' && is_declaration(piece) && !is_kept(property_name(piece));
        if (!removed) out += piece;
        if (at < style.size() && !(removed && c == ';')) out += c;
        start = at + 1;
    }
    return out;
}

}  // namespace converter_core
