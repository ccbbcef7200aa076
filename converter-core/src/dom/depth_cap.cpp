#include "engine/dom/depth_cap.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "common/ascii_text.hpp"

namespace converter_core::dom {
namespace {

using quirevane::common::is_ascii_letter;
using quirevane::common::is_html_space;

constexpr std::array<std::string_view, 20> kVoidElements = {
    "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr",  "image",
    "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr", "menuitem"};

constexpr std::array<std::string_view, 8> kRawTextElements = {"script",  "style",    "xmp",      "iframe",
                                                              "noembed", "noframes", "textarea", "title"};

// Elements the parser never nests below <body> as written: their attributes join the existing ones.
constexpr std::array<std::string_view, 3> kMergedElements = {"html", "head", "body"};

// Start tags that close an open <p> in button scope.
constexpr std::array<std::string_view, 37> kParagraphClosers = {
    "address",  "article",    "aside",  "blockquote", "center", "details", "dialog", "dir", "div", "dl",
    "fieldset", "figcaption", "figure", "footer",     "form",   "h1",      "h2",     "h3",  "h4",  "h5",
    "h6",       "header",     "hgroup", "hr",         "main",   "menu",    "nav",    "ol",  "p",   "pre",
    "section",  "summary",    "table",  "ul",         "li",     "dd",      "dt"};

constexpr std::array<std::string_view, 9> kScopeBoundaries = {
    "html", "table", "td", "th", "caption", "marquee", "object", "template", "applet"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

struct Tag {
    std::string name;  // lower case
    bool self_closing = false;
    std::size_t end = 0;  // offset after the closing ">"
    std::size_t attributes = 0;
    // [begin, end) of the attributes past the cap, when there are any.
    std::optional<std::pair<std::size_t, std::size_t>> excess_attributes;
};

// Reads a start or end tag whose name begins at `i`, attributes as the tokenizer reads them
// (quotes count only at the start of a value). Attributes after the first `max_attributes` are
// marked as excess, up to the tag's closing "/>" or ">".
Tag read_tag(std::string_view html, std::size_t i, std::size_t max_attributes = kMaxAttributesPerElement) {
    Tag tag;
    std::optional<std::size_t> excess_begin;
    const auto finish = [&](std::size_t close) {
        if (!excess_begin) return;
        std::size_t excess_end = close;
        if (tag.self_closing && excess_end > *excess_begin && html[excess_end - 1] == '/') --excess_end;
        tag.excess_attributes = std::pair{*excess_begin, std::max(*excess_begin, excess_end)};
    };
    while (i < html.size() && !is_html_space(html[i]) && html[i] != '/' && html[i] != '>')
        tag.name += quirevane::common::lower_ascii(html[i++]);
    while (i < html.size()) {
        const char c = html[i];
        if (c == '>') {
            tag.end = i + 1;
            finish(i);
            return tag;
        }
        if (c == '/') {
            tag.self_closing = i + 1 < html.size() && html[i + 1] == '>';
            ++i;
            continue;
        }
        if (is_html_space(c)) {
            ++i;
            continue;
        }
        // An attribute name, then perhaps "=" and a value.
        if (++tag.attributes > max_attributes && !excess_begin) excess_begin = i;
        ++i;
        while (i < html.size() && !is_html_space(html[i]) && html[i] != '/' && html[i] != '>' &&
               html[i] != '=')
            ++i;
        std::size_t j = i;
        while (j < html.size() && is_html_space(html[j])) ++j;
        if (j >= html.size() || html[j] != '=') continue;
        i = j + 1;
        while (i < html.size() && is_html_space(html[i])) ++i;
        if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
            const auto close = html.find(html[i], i + 1);
            i = close == std::string_view::npos ? html.size() : close + 1;
        } else {
            while (i < html.size() && !is_html_space(html[i]) && html[i] != '>') ++i;
        }
    }
    tag.end = html.size();
    finish(html.size());
    return tag;
}

// The end tag that closes a raw-text element, or nothing when the text ends first.
std::optional<Tag> raw_text_end_tag(std::string_view html, std::size_t from, std::string_view name) {
    for (std::size_t i = html.find("</", from); i != std::string_view::npos; i = html.find("</", i + 2)) {
        const std::size_t after = i + 2 + name.size();
        if (after > html.size() ||
            !quirevane::common::equal_ignoring_ascii_case(html.substr(i + 2, name.size()), name))
            continue;
        if (after < html.size() && !is_html_space(html[after]) && html[after] != '/' && html[after] != '>')
            continue;
        return read_tag(html, i + 2);
    }
    return std::nullopt;
}

// The parser's stack of open elements as far as depth goes, with constant-time scope checks.
class OpenElements {
public:
    std::size_t kept_depth() const { return kept_depth_; }
    bool in_foreign_content() const { return foreign_ > 0; }

    void push(const std::string& name, bool kept) {
        positions_[name].push_back(stack_.size());
        if (is_one_of(kScopeBoundaries, name)) boundaries_.push_back(stack_.size());
        if (name == "svg" || name == "math") ++foreign_;
        stack_.push_back({name, kept});
        if (kept) ++kept_depth_;
    }

    // Whether `name` is open above the last scope boundary (and above `extra` boundaries).
    bool in_scope(const std::string& name, std::initializer_list<std::string_view> extra = {}) const {
        const auto top = topmost(name);
        if (!top) return false;
        // A boundary element is in scope itself.
        std::size_t boundary = boundaries_.empty() ? 0 : boundaries_.back();
        for (std::string_view other : extra) {
            if (const auto position = topmost(std::string(other))) boundary = std::max(boundary, *position);
        }
        return *top >= boundary;
    }

    bool top_is(std::string_view name) const { return !stack_.empty() && stack_.back().name == name; }

    // Pops up to and including the topmost `name`; returns whether that element was kept.
    bool pop_through(const std::string& name) {
        const auto top = topmost(name);
        if (!top) return false;
        bool kept = false;
        while (stack_.size() > *top) kept = pop();
        return kept;
    }

    void pop_top() { pop(); }

private:
    struct Entry {
        std::string name;
        bool kept;
    };

    std::optional<std::size_t> topmost(const std::string& name) const {
        const auto found = positions_.find(name);
        if (found == positions_.end() || found->second.empty()) return std::nullopt;
        return found->second.back();
    }

    bool pop() {
        Entry entry = std::move(stack_.back());
        stack_.pop_back();
        positions_[entry.name].pop_back();
        if (!boundaries_.empty() && boundaries_.back() == stack_.size()) boundaries_.pop_back();
        if (entry.name == "svg" || entry.name == "math") --foreign_;
        if (entry.kept) --kept_depth_;
        return entry.kept;
    }

    std::vector<Entry> stack_;
    std::unordered_map<std::string, std::vector<std::size_t>> positions_;
    std::vector<std::size_t> boundaries_;
    std::size_t kept_depth_ = 0;
    std::size_t foreign_ = 0;
};

// Closes what a start tag closes implicitly.
void close_implicitly(OpenElements& open, const std::string& name) {
    if (is_one_of(kParagraphClosers, name) && open.in_scope("p", {"button"})) open.pop_through("p");
    if (name == "li" && open.in_scope("li", {"ol", "ul"})) open.pop_through("li");
    if (name == "dd" || name == "dt") {
        for (const char* item : {"dd", "dt"}) {
            if (open.in_scope(item)) open.pop_through(item);
        }
    }
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        for (const char* heading : {"h1", "h2", "h3", "h4", "h5", "h6"}) {
            if (open.top_is(heading)) open.pop_top();
        }
    }
    if ((name == "option" || name == "optgroup") && open.top_is("option")) open.pop_top();
    if (name == "td" || name == "th" || name == "tr" || name == "tbody" || name == "thead" ||
        name == "tfoot") {
        for (const char* cell : {"td", "th"}) {
            if (open.in_scope(cell)) open.pop_through(cell);
        }
    }
    if (name == "tr" && open.in_scope("tr")) open.pop_through("tr");
}

// The table sections and rows the parser adds around rows and cells written straight in a table.
void open_implied_table_parts(OpenElements& open, const std::string& name, std::size_t max_depth) {
    auto push = [&](const char* part) { open.push(part, open.kept_depth() < max_depth); };
    if ((name == "tr" || name == "td" || name == "th") && open.top_is("table")) push("tbody");
    if ((name == "td" || name == "th") &&
        (open.top_is("tbody") || open.top_is("thead") || open.top_is("tfoot"))) {
        push("tr");
    }
}

}  // namespace

std::optional<std::string> flatten_deep_nesting(std::string_view html, std::size_t max_depth) {
    OpenElements open;
    // [begin, end) of the tags and attributes taken out, in the text's order.
    std::vector<std::pair<std::size_t, std::size_t>> dropped;
    const auto drop_excess_attributes = [&](const Tag& tag) {
        if (tag.excess_attributes) dropped.push_back(*tag.excess_attributes);
    };
    // The parser merges the attributes of every <html>, <head> and <body> into one element, so
    // the cap holds for all of them together.
    std::unordered_map<std::string, std::size_t> merged_attributes;
    std::size_t i = 0;
    while (i < html.size()) {
        const auto lt = html.find('<', i);
        if (lt == std::string_view::npos || lt + 1 >= html.size()) break;
        const char next = html[lt + 1];
        if (html.substr(lt, 4) == "<!--") {
            const auto close = html.find("-->", lt + 4);
            i = close == std::string_view::npos ? html.size() : close + 3;
        } else if (next == '!' || next == '?') {
            if (open.in_foreign_content() && html.substr(lt, 9) == "<![CDATA[") {
                const auto close = html.find("]]>", lt + 9);
                i = close == std::string_view::npos ? html.size() : close + 3;
            } else {
                const auto close = html.find('>', lt + 2);
                i = close == std::string_view::npos ? html.size() : close + 1;
            }
        } else if (next == '/' && lt + 2 < html.size() && is_ascii_letter(html[lt + 2])) {
            const Tag tag = read_tag(html, lt + 2);
            if (!is_one_of(kMergedElements, tag.name) && open.in_scope(tag.name) &&
                !open.pop_through(tag.name)) {
                dropped.emplace_back(lt, tag.end);
            } else {
                drop_excess_attributes(tag);
            }
            i = tag.end;
        } else if (is_ascii_letter(next)) {
            Tag tag = read_tag(html, lt + 1);
            i = tag.end;
            if (is_one_of(kMergedElements, tag.name)) {
                std::size_t& earlier = merged_attributes[tag.name];
                if (earlier > 0) tag = read_tag(html, lt + 1, kMaxAttributesPerElement - earlier);
                earlier = std::min(kMaxAttributesPerElement, earlier + tag.attributes);
                drop_excess_attributes(tag);
                continue;
            }
            if (!open.in_foreign_content()) {
                close_implicitly(open, tag.name);
                open_implied_table_parts(open, tag.name, max_depth);
            }
            if (is_one_of(kVoidElements, tag.name) || (tag.self_closing && open.in_foreign_content())) {
                drop_excess_attributes(tag);
                continue;
            }
            // Raw-text elements close at once: taking them out would let their text be read as markup.
            const bool closes_at_once = is_one_of(kRawTextElements, tag.name) || tag.name == "plaintext";
            const bool kept = open.kept_depth() < max_depth || closes_at_once;
            if (kept) {
                drop_excess_attributes(tag);
            } else {
                dropped.emplace_back(lt, tag.end);
            }
            open.push(tag.name, kept);
            if (open.in_foreign_content()) continue;
            if (tag.name == "plaintext") break;
            if (is_one_of(kRawTextElements, tag.name)) {
                const auto end_tag = raw_text_end_tag(html, i, tag.name);
                if (end_tag) drop_excess_attributes(*end_tag);
                i = end_tag ? end_tag->end : html.size();
                open.pop_through(tag.name);
            }
        } else {
            i = lt + 1;
        }
    }
    if (dropped.empty()) return std::nullopt;
    std::string flat;
    flat.reserve(html.size());
    std::size_t copied = 0;
    for (const auto& [begin, end] : dropped) {
        flat.append(html.substr(copied, begin - copied));
        copied = end;
    }
    flat.append(html.substr(copied));
    return flat;
}

}  // namespace converter_core::dom
