/*
 * Matches tag and attribute names against fixed lists to settle which raw markup may pass. The
 * lists serve two directions: passthrough_attributes and block_language read a parsed element and
 * return what may be written for it, while is_passthrough_tag checks finished tag text character
 * by character. Both directions ask is_allowed_attribute, so a name added to its lists opens the
 * writing and the reading side together. Names are compared exactly, in lower case.
 */
#include "engine/markdown/passthrough_markup.hpp"

#include <algorithm>
#include <array>

#include "common/ascii_text.hpp"
#include "engine/html/html_escaping.hpp"

namespace converter_core {
namespace {

// Accepted as an xmlns value on <math> alone. As xmlns is not in kFormulaAttributes,
// passthrough_attributes leaves it out.
constexpr std::string_view kMathMlNamespace = "http://www.w3.org/1998/Math/MathML";

// The count must match the names: too large a count leaves empty entries at the end, and listed
// would then accept an empty tag name.
constexpr std::array<std::string_view, 19> kInline = {
    "sup", "sub", "q",   "abbr", "cite", "small", "mark", "em", "strong", "del",
    "u",   "s",   "ins", "kbd",  "var",  "samp",  "ruby", "rt", "rp"};
constexpr std::array<std::string_view, 5> kBlock = {"figure", "figcaption", "dl", "dt", "dd"};
constexpr std::array<std::string_view, 31> kFormula = {
    "mi",     "mn",      "mo",     "ms",        "mtext",      "mspace",        "mrow",        "mfrac",
    "msqrt",  "mroot",   "mstyle", "merror",    "mpadded",    "mphantom",      "menclose",    "msub",
    "msup",   "msubsup", "munder", "mover",     "munderover", "mmultiscripts", "mprescripts", "none",
    "mtable", "mtr",     "mtd",    "semantics", "annotation", "mfenced",       "mlabeledtr"};
constexpr std::array<std::string_view, 37> kFormulaAttributes = {
    "display",       "mathvariant", "mathsize", "stretchy",      "fence",        "separator", "accent",
    "accentunder",   "lspace",      "rspace",   "linethickness", "columnalign",  "rowalign",  "columnspan",
    "rowspan",       "encoding",    "alttext",  "scriptlevel",   "displaystyle", "width",     "height",
    "depth",         "notation",    "open",     "close",         "separators",   "form",      "largeop",
    "movablelimits", "symmetric",   "minsize",  "maxsize",       "bevelled",     "numalign",  "denomalign",
    "columnlines",   "rowlines"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_allowed_attribute(std::string_view tag, std::string_view name) {
    if (tag == "abbr") return name == "title";
    // <math> is tested by name because kFormula holds only the elements below it.
    if (tag == "math" || is_passthrough_formula(tag)) return listed(kFormulaAttributes, name);
    return false;
}

// Of tag and attribute names; ':' only stands in xml:lang.
bool is_name_char(char c) {
    // Capitals are read as part of a name but match no list entry, so "<SUP>" is refused whole.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':';
}

// A <div> stands only for a block's language and direction.
bool is_language_attribute(std::string_view name, std::string_view value) {
    if (name == "dir") return is_text_direction(value);
    return (name == "lang" || name == "xml:lang") && is_language_tag(value);
}

}  // namespace

bool is_passthrough_inline(std::string_view tag) {
    return listed(kInline, tag);
}
bool is_passthrough_block(std::string_view tag) {
    return listed(kBlock, tag);
}
bool is_passthrough_formula(std::string_view tag) {
    return listed(kFormula, tag);
}

TextLanguage block_language(const dom::Node& element) {
    // The direction is lowered before its check, so "RTL" is kept as "rtl"; the language keeps its
    // case.
    TextLanguage language{std::string(element.attribute_or_empty("lang")),
                          quirevane::common::lower_ascii(element.attribute_or_empty("dir"))};
    if (!is_language_tag(language.lang)) language.lang.clear();
    if (!is_text_direction(language.dir)) language.dir.clear();
    return language;
}

std::string passthrough_attributes(const dom::Node& element) {
    std::string out;
    for (const auto& attribute : element.attributes()) {
        if (!is_allowed_attribute(element.tag(), attribute.name)) continue;
        // The name goes out unescaped because it equals a list entry; the value is the page's own
        // text.
        out += " " + attribute.name + "=\"" + escape_html_attribute(attribute.value) + "\"";
    }
    return out;
}

bool is_passthrough_tag(std::string_view raw) {
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == ' ')) raw.remove_suffix(1);
    // Three characters leave at least one between the brackets, so front() below has something to
    // read.
    if (raw.size() < 3 || raw.front() != '<' || raw.back() != '>') return false;
    raw = raw.substr(1, raw.size() - 2);
    const bool end_tag = raw.front() == '/';
    if (end_tag) raw.remove_prefix(1);
    std::size_t at = 0;
    while (at < raw.size() && is_name_char(raw[at])) ++at;
    const std::string_view tag = raw.substr(0, at);
    if (!(is_passthrough_inline(tag) || is_passthrough_block(tag) || is_passthrough_formula(tag) ||
          tag == "math" || tag == "div"))
        return false;
    // An end tag holds its name only: "</sup >" is refused.
    if (end_tag) return at == raw.size();
    bool has_attributes = false;
    // Attributes: one space, a listed name, '="', a value without quotes or angle brackets, '"'.
    while (at < raw.size()) {
        if (raw[at] != ' ') return false;
        const std::size_t name_start = ++at;
        while (at < raw.size() && is_name_char(raw[at])) ++at;
        const std::string_view name = raw.substr(name_start, at - name_start);
        // An empty name fails here, which refuses a doubled or trailing space and " /". At the end
        // of raw, substr gives an empty view and does not throw.
        if (raw.substr(at, 2) != "=\"") return false;
        const std::size_t value_start = at + 2;
        const std::size_t value_end = raw.find('"', value_start);
        if (value_end == std::string_view::npos) return false;
        const std::string_view value = raw.substr(value_start, value_end - value_start);
        // Together with the space required before each attribute, this keeps a second tag from
        // following within the same text.
        if (value.find_first_of("<>") != std::string_view::npos) return false;
        const bool allowed = (tag == "math" && name == "xmlns") ? value == kMathMlNamespace
                             : (tag == "div")                   ? is_language_attribute(name, value)
                                                                : is_allowed_attribute(tag, name);
        if (!allowed) return false;
        has_attributes = true;
        // For abbr title="ab" the name spans 5 to 10, the value 12 to 14, and at becomes 15, the
        // size, which ends the loop.
        at = value_end + 1;
    }
    // A <div> without a language or a direction stands for nothing.
    return tag != "div" || has_attributes;
}

}  // namespace converter_core
