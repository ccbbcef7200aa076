#include "engine/markdown/html_to_markdown.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <set>
#include <unordered_set>
#include <vector>

#include "common/ascii_text.hpp"
#include "engine/dom/dom.hpp"
#include "engine/epub/epub_documents.hpp"
#include "engine/markdown/passthrough_markup.hpp"
#include "engine/markdown/ruby_annotations.hpp"
#include "engine/markdown/table_writer.hpp"
#include "engine/pictures/drawn_picture_size.hpp"

namespace converter_core {
namespace {

using dom::Node;

const std::set<std::string, std::less<>> dropped_elements = {
    "script",   "style",  "noscript", "template", "head",   "title",   "meta",   "link",
    "iframe",   "object", "embed",    "applet",   "canvas", "svg",     "video",  "audio",
    "source",   "track",  "map",      "area",     "form",   "button",  "select", "option",
    "textarea", "input",  "label",    "dialog",   "frame",  "frameset"};

const std::set<std::string, std::less<>> block_elements = {
    "p",       "div",        "section",    "article", "header",   "footer", "main", "aside", "nav",
    "figure",  "figcaption", "blockquote", "ul",      "ol",       "li",     "pre",  "h1",    "h2",
    "h3",      "h4",         "h5",         "h6",      "hr",       "table",  "dl",   "dt",    "dd",
    "address", "details",    "summary",    "center",  "fieldset", "legend", "body", "html",  "hgroup",
    "caption", "thead",      "tbody",      "tfoot",   "tr",       "td",     "th",   "menu"};

// Marks a hard line break inside inline text until the paragraph is written.
constexpr char hard_break = '\x01';

bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The white space of a run's edges: HTML's, the no-break space and the other Unicode spaces.
// The code point at `at` and where the next one starts (negative for a broken byte).
UChar32 code_point_at(std::string_view text, std::size_t at, std::size_t& next) {
    auto offset = static_cast<std::int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(text.data(), offset, static_cast<std::int32_t>(text.size()), c);
    next = static_cast<std::size_t>(offset);
    return c;
}
UChar32 code_point_before(std::string_view text, std::size_t end, std::size_t& start) {
    auto offset = static_cast<std::int32_t>(end);
    UChar32 c = 0;
    U8_PREV(text.data(), 0, offset, c);
    start = static_cast<std::size_t>(offset);
    return c;
}

std::size_t space_length_at(std::string_view text, std::size_t at) {
    if (is_html_space(text[at]) || text[at] == hard_break) return 1;
    std::size_t next = at;
    const UChar32 c = code_point_at(text, at, next);
    return c > 0 && u_isUWhiteSpace(c) ? next - at : 0;
}
std::size_t space_length_before(std::string_view text, std::size_t end) {
    if (is_html_space(text[end - 1]) || text[end - 1] == hard_break) return 1;
    std::size_t start = end;
    const UChar32 c = code_point_before(text, end, start);
    return c > 0 && u_isUWhiteSpace(c) ? end - start : 0;
}

// Whether the code point at the start (or before the end) is Unicode punctuation, by the rule
// Markdown uses to decide whether a delimiter can open or close emphasis.
bool is_punctuation(UChar32 c) {
    return c >= 0 && (u_ispunct(c) || (c < 0x80 && std::ispunct(static_cast<int>(c))));
}
bool punctuation_at(std::string_view text, std::size_t at) {
    std::size_t next = at;
    return is_punctuation(code_point_at(text, at, next));
}
bool punctuation_before(std::string_view text, std::size_t end) {
    std::size_t start = end;
    return is_punctuation(code_point_before(text, end, start));
}

struct SpacedRun {
    std::string_view leading;
    std::string_view core;
    std::string_view trailing;
};

SpacedRun split_spaces(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = space_length_at(text, begin);
        if (length == 0) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t length = space_length_before(text, end);
        if (length == 0) break;
        end -= length;
    }
    return {text.substr(0, begin), text.substr(begin, end - begin), text.substr(end)};
}

// Whether a space written now would separate two words: not after a space or a line break. Text
// collected for an inline element starts empty, and its leading space is kept for the element to
// place; the paragraph trims the spaces at its own edges.
bool space_needed(const std::string& out) {
    return out.empty() || (out.back() != ' ' && out.back() != hard_break);
}

// The space at an edge of an inline element, written outside it: line breaks and the page's own
// no-break or ideographic spaces stay, HTML white space becomes one space unless one is there.
void append_edge_space(std::string_view space, std::string& out) {
    for (std::size_t i = 0; i < space.size();) {
        const std::size_t length = std::max<std::size_t>(space_length_at(space, i), 1);
        if (space[i] == hard_break) {
            out += hard_break;
        } else if (length == 1 && is_html_space(space[i])) {
            if (space_needed(out)) out += ' ';
        } else {
            out += space.substr(i, length);
        }
        i += length;
    }
}

bool is_block(const Node& node) {
    return node.is_element() && block_elements.contains(node.tag());
}
bool is_dropped(const Node& node) {
    return node.is_element() && dropped_elements.contains(node.tag());
}

std::string trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (is_html_space(text[begin]) || text[begin] == hard_break)) ++begin;
    while (end > begin && (is_html_space(text[end - 1]) || text[end - 1] == hard_break)) --end;
    return std::string(text.substr(begin, end - begin));
}

// Every character that could start Markdown syntax inside a line.
constexpr std::string_view markdown_specials = "\\`*_[]<>|~{}&#!";

// Backslash-escapes them.
std::string escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (markdown_specials.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// Escapes what would open a block at the start of a line: list markers, setext underlines.
std::string escape_line_starts(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && (line[0] == '-' || line[0] == '+' || line[0] == '=')) {
            line.insert(0, 1, '\\');
        } else {
            std::size_t digits = 0;
            while (digits < line.size() && digits < 9 && line[digits] >= '0' && line[digits] <= '9') ++digits;
            if (digits > 0 && digits < line.size() && (line[digits] == '.' || line[digits] == ')'))
                line.insert(digits, 1, '\\');
        }
        out += line;
        if (end == std::string::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

// Turns collected inline text into paragraph text: hard breaks become backslash line ends.
std::string finish_inline(std::string_view collected) {
    std::string text = trim(collected);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != hard_break) {
            out += text[i];
            continue;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += "\\\n";
        while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == hard_break)) ++i;
    }
    return escape_line_starts(out);
}

bool is_allowed_link(std::string_view href) {
    const std::string lowered = quirevane::common::lower_ascii(href);
    for (std::string_view scheme : {"http://", "https://", "mailto:", "ftp://"}) {
        if (lowered.starts_with(scheme)) return true;
    }
    // Inside a book only the saved pictures resolve as relative targets.
    return lowered.starts_with("images/");
}

bool is_allowed_image(std::string_view src) {
    const std::string lowered = quirevane::common::lower_ascii(src);
    return !src.empty() && !lowered.starts_with("javascript:") && !lowered.starts_with("vbscript:");
}

std::string link_destination(std::string_view url) {
    std::string out;
    for (char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) {
            static constexpr char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else if (c == '|') {
            out += "%7C";  // a "|" would end a table cell
        } else if (c == '(' || c == ')' || c == '\\' || c == '<' || c == '>') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

std::string link_title(std::string_view title) {
    std::string out = " \"";
    for (char c : title) {
        if (c == '"' || c == '\\' || c == '|') out += '\\';
        out += is_html_space(c) ? ' ' : c;
    }
    return out + "\"";
}

// Inside a table cell a "|" must be escaped even in a code span.
std::string code_span(std::string_view code, bool in_table_cell) {
    std::string content;
    for (char c : code) {
        if (c == '|' && in_table_cell) content += '\\';
        content += is_html_space(c) ? ' ' : c;
    }
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char c : content) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(longest + 1, '`');
    const bool pad =
        !content.empty() && (content.front() == '`' || content.back() == '`' || content.front() == ' ');
    return fence + (pad ? " " : "") + content + (pad ? " " : "") + fence;
}

// Ends the line unless the text is at the start of one.
void start_line(std::string& out) {
    if (!out.empty() && out.back() != '\n') out += '\n';
}

bool is_table_cell(const Node& node) {
    return node.is_element("td") || node.is_element("th");
}

// Whether a cell of the same row comes before this one.
bool follows_a_cell(const Node& cell) {
    for (const Node* before = cell.previous_element_sibling(); before;
         before = before->previous_element_sibling())
        if (is_table_cell(*before)) return true;
    return false;
}

// White space directly inside a table, its row groups and rows lies between their boxes, where a
// browser shows none.
bool is_space_between_table_boxes(const Node& text) {
    const Node* parent = text.parent();
    if (!parent || !parent->is_element()) return false;
    const std::string& tag = parent->tag();
    if (tag != "table" && tag != "thead" && tag != "tbody" && tag != "tfoot" && tag != "tr") return false;
    return std::all_of(text.data().begin(), text.data().end(), is_html_space);
}

// The pre's text with its line breaks, as a browser shows it: every <br> is a line break, a block
// stands on lines of its own, and the cells of a table row share their row's line, a tab apart.
void append_preformatted(const Node& node, std::string& out) {
    for (Node* child = node.first_child(); child; child = child->next_sibling()) {
        if (child->is_text()) {
            if (!is_space_between_table_boxes(*child)) out += child->data();
        } else if (child->is_element("br")) {
            out += '\n';
        } else if (child->is_element() && !is_dropped(*child)) {
            const bool cell = is_table_cell(*child);
            if (cell && follows_a_cell(*child)) out += '\t';
            const bool own_lines = is_block(*child) && !cell;
            if (own_lines) start_line(out);
            append_preformatted(*child, out);
            if (own_lines) start_line(out);
        }
    }
}

class Converter {
public:
    std::string convert(Node* root) {
        mark_block_holders(root);
        std::vector<std::string> blocks;
        blocks_of(root, blocks);
        std::string out;
        for (const auto& block : blocks) {
            if (block.empty()) continue;
            if (!out.empty()) out += "\n\n";
            out += block;
        }
        return out.empty() ? out : out + "\n";
    }

private:
    // Every element that holds a block somewhere below it, found in one pass over the tree; what
    // a formula holds is no block of the page.
    void mark_block_holders(Node* root) {
        for (Node* node = root->first_child(); node;) {
            if (node->is_element("math")) {
                node = node->next_in_tree_skipping_children(root);
                continue;
            }
            Node* next = node->next_in_tree(root);
            if (!is_block(*node)) {
                node = next;
                continue;
            }
            for (Node* holder = node->parent(); holder && holder != root; holder = holder->parent()) {
                if (!block_holders_.insert(holder).second) break;
            }
            node = next;
        }
    }

    // An inline element (other than a link) around blocks is laid out as its blocks, as a
    // browser does: its paragraphs, figures, lists and tables stay blocks.
    bool is_inline_wrapper_of_blocks(const Node& node) const {
        return node.is_element() && !node.is_element("a") && !is_block(node) &&
               block_holders_.contains(&node);
    }

    static void flush_paragraph(std::string& inline_text, std::vector<std::string>& blocks) {
        std::string paragraph = finish_inline(inline_text);
        if (!paragraph.empty()) blocks.push_back(std::move(paragraph));
        inline_text.clear();
    }

    // The Markdown blocks of a node's children; runs of inline content become paragraphs.
    void blocks_of(Node* parent, std::vector<std::string>& blocks) {
        std::string inline_text;
        add_children(parent, blocks, inline_text, nullptr);
        flush_paragraph(inline_text, blocks);
    }

    // Adds the children's blocks, continuing the paragraph in `inline_text`. With `captions`,
    // figure captions go there instead (a figure writes its caption after its content).
    void add_children(Node* parent, std::vector<std::string>& blocks, std::string& inline_text,
                      std::vector<std::string>* captions) {
        for (Node* child = parent->first_child(); child; child = child->next_sibling()) {
            if (is_dropped(*child)) continue;
            if (captions && child->is_element("figcaption")) {
                flush_paragraph(inline_text, blocks);
                blocks_of(child, *captions);
            } else if (is_block(*child)) {
                flush_paragraph(inline_text, blocks);
                block(*child, blocks);
            } else if (is_inline_wrapper_of_blocks(*child)) {
                add_children(child, blocks, inline_text, captions);
            } else {
                inline_of(*child, inline_text);
            }
        }
    }

    std::string joined_blocks(Node* parent) {
        std::vector<std::string> blocks;
        blocks_of(parent, blocks);
        std::string out;
        for (const auto& part : blocks) {
            if (!out.empty()) out += "\n\n";
            out += part;
        }
        return out;
    }

    void block(Node& node, std::vector<std::string>& blocks) {
        const std::string& tag = node.tag();
        if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') {
            // A line break inside a heading is a space: a heading is one line.
            std::string text = inline_content(node, true);
            std::replace(text.begin(), text.end(), '\n', ' ');
            text = trim(text);
            if (!text.empty())
                blocks.push_back(std::string(static_cast<std::size_t>(tag[1] - '0'), '#') + " " + text);
        } else if (tag == "ul" || tag == "ol" || tag == "menu") {
            std::string list = list_block(node);
            if (!list.empty()) blocks.push_back(std::move(list));
        } else if (tag == "blockquote") {
            std::string inner = joined_blocks(&node);
            if (!inner.empty()) blocks.push_back(prefix_lines(inner, "> ", ">"));
        } else if (tag == "pre") {
            blocks.push_back(code_block(node));
        } else if (tag == "hr") {
            blocks.push_back("* * *");
        } else if (tag == "table") {
            std::string table = table_block(node);
            if (!table.empty()) blocks.push_back(std::move(table));
        } else if (tag == "figure") {
            figure_block(node, blocks);
        } else if (tag == "dl") {
            definition_list(node, blocks);
        } else if (tag == "dd") {
            // A definition outside a list is a list of its own with an empty term.
            std::vector<std::string> inner;
            blocks_of(&node, inner);
            if (inner.empty()) return;
            for (std::string_view tag_text : {"<dl>", "<dt>", "</dt>"}) blocks.emplace_back(tag_text);
            wrap_blocks("dd", inner, blocks);
            blocks.emplace_back("</dl>");
        } else if (tag == "dt" || tag == "figcaption") {
            // A term outside a list, a caption outside a figure: plain paragraphs.
            blocks_of(&node, blocks);
        } else if (const TextLanguage language = block_language(node);
                   !language.lang.empty() || !language.dir.empty()) {
            std::vector<std::string> inner;
            blocks_of(&node, inner);
            if (!inner.empty()) wrap_blocks("div", inner, blocks, language_attributes(language, true));
        } else {
            blocks_of(&node, blocks);
        }
    }

    // Each tag stands as a block of its own, so the content between them stays Markdown.
    static void wrap_blocks(std::string_view tag, std::vector<std::string>& inner,
                            std::vector<std::string>& blocks, std::string_view attributes = {}) {
        blocks.push_back("<" + std::string(tag) + std::string(attributes) + ">");
        for (auto& part : inner) blocks.push_back(std::move(part));
        blocks.push_back("</" + std::string(tag) + ">");
    }

    // A figure's content, then its captions joined into the one caption a figure may have.
    void figure_block(Node& figure, std::vector<std::string>& blocks) {
        std::vector<std::string> content;
        std::vector<std::string> caption;
        std::string inline_text;
        add_children(&figure, content, inline_text, &caption);
        flush_paragraph(inline_text, content);
        if (content.empty() && caption.empty()) return;
        blocks.emplace_back("<figure>");
        for (auto& part : content) blocks.push_back(std::move(part));
        if (!caption.empty()) wrap_blocks("figcaption", caption, blocks);
        blocks.emplace_back("</figure>");
    }

    struct DefinitionEntry {
        bool is_term = false;
        std::vector<std::string> blocks;
    };

    // The entries of a definition list: its terms and definitions (also those grouped in a <div>);
    // other content joins the definition before it, or is a definition of its own.
    void definition_entries(Node& list, std::vector<DefinitionEntry>& entries) {
        std::string loose;
        auto flush_loose = [&] {
            std::vector<std::string> paragraph;
            flush_paragraph(loose, paragraph);
            if (paragraph.empty()) return;
            if (entries.empty() || entries.back().is_term) entries.push_back({false, {}});
            for (auto& part : paragraph) entries.back().blocks.push_back(std::move(part));
        };
        for (Node* child = list.first_child(); child; child = child->next_sibling()) {
            if (is_dropped(*child)) continue;
            if (child->is_element("dt") || child->is_element("dd")) {
                flush_loose();
                DefinitionEntry entry{child->is_element("dt"), {}};
                if (entry.is_term) {
                    // A term holds no headings: its text is one paragraph.
                    if (std::string text = inline_content(*child, true); !text.empty())
                        entry.blocks.push_back(std::move(text));
                } else {
                    blocks_of(child, entry.blocks);
                }
                entries.push_back(std::move(entry));
            } else if (child->is_element("div")) {
                flush_loose();
                definition_entries(*child, entries);
            } else if (is_block(*child)) {
                flush_loose();
                std::vector<std::string> inner;
                block(*child, inner);
                if (inner.empty()) continue;
                if (entries.empty() || entries.back().is_term) entries.push_back({false, {}});
                for (auto& part : inner) entries.back().blocks.push_back(std::move(part));
            } else {
                inline_of(*child, loose);
            }
        }
        flush_loose();
    }

    // A list of groups of terms each followed by definitions: a definition without a term before
    // it gets an empty one, terms after the last definition follow the list as paragraphs, and a
    // list without definitions is written as paragraphs.
    void definition_list(Node& list, std::vector<std::string>& blocks) {
        std::vector<DefinitionEntry> entries;
        definition_entries(list, entries);
        std::erase_if(entries,
                      [](const DefinitionEntry& entry) { return !entry.is_term && entry.blocks.empty(); });
        const auto last_definition = std::find_if(
            entries.rbegin(), entries.rend(), [](const DefinitionEntry& entry) { return !entry.is_term; });
        const std::size_t listed = static_cast<std::size_t>(entries.rend() - last_definition);
        if (listed > 0) {
            blocks.emplace_back("<dl>");
            for (std::size_t i = 0; i < listed; ++i) {
                if (i == 0 && !entries[i].is_term) {
                    blocks.emplace_back("<dt>");
                    blocks.emplace_back("</dt>");
                }
                wrap_blocks(entries[i].is_term ? "dt" : "dd", entries[i].blocks, blocks);
            }
            blocks.emplace_back("</dl>");
        }
        for (std::size_t i = listed; i < entries.size(); ++i)
            for (auto& part : entries[i].blocks) blocks.push_back(std::move(part));
    }

    std::string inline_content(Node& node, bool breaks_as_spaces = false) {
        std::string collected;
        for (Node* child = node.first_child(); child; child = child->next_sibling()) {
            if (is_dropped(*child)) continue;
            if (child->is_element("table") && nested_tables_) {
                nested_tables_->push_back(child);
            } else if (is_block(*child)) {
                // Block content inside inline-only places (headings, cells) is flattened.
                collected += ' ';
                std::string inner = inline_content(*child);
                collected += inner;
                collected += ' ';
            } else {
                inline_of(*child, collected);
            }
        }
        if (breaks_as_spaces) std::replace(collected.begin(), collected.end(), hard_break, ' ');
        return finish_inline(collected);
    }

    void append_text(std::string_view text, std::string& out) {
        for (char c : text) {
            if (is_html_space(c)) {
                if (space_needed(out)) out += ' ';
            } else {
                if (markdown_specials.find(c) != std::string_view::npos) out += '\\';
                out += c;
            }
        }
    }

    void inline_of(Node& node, std::string& out) {
        if (node.is_text()) {
            append_text(node.data(), out);
            return;
        }
        if (!node.is_element() || is_dropped(node)) return;
        const std::string& tag = node.tag();
        if (tag == "br") {
            out += hard_break;
        } else if (tag == "img") {
            const std::string src(node.attribute_or_empty("src"));
            if (!is_allowed_image(src)) return;
            std::string alt;
            for (char c : node.attribute_or_empty("alt")) alt += is_html_space(c) ? ' ' : c;
            const std::string title(node.attribute_or_empty("title"));
            const std::string destination = node.has_attribute(drawn_picture_attribute)
                                                ? with_shown_size(src, node.attribute_or_empty("width"),
                                                                  node.attribute_or_empty("height"))
                                                : src;
            out += "![" + escape_text(alt) + "](" + link_destination(destination) +
                   (title.empty() ? "" : link_title(title)) + ")";
        } else if (tag == "a") {
            std::string inner;
            children_inline(node, inner);
            const SpacedRun run = split_spaces(inner);
            const std::string href(node.attribute_or_empty("href"));
            append_edge_space(run.leading, out);
            if (!is_allowed_link(href) || run.core.empty()) {
                out += run.core;
            } else {
                const std::string title(node.attribute_or_empty("title"));
                out += "[" + std::string(run.core) + "](" + link_destination(href) +
                       (title.empty() ? "" : link_title(title)) + ")";
            }
            append_edge_space(run.trailing, out);
        } else if (tag == "strong" || tag == "b") {
            emphasis(node, out, "**", "strong");
        } else if (tag == "em" || tag == "i" || tag == "dfn") {
            emphasis(node, out, "*", "em");
        } else if (tag == "del" || tag == "strike") {
            emphasis(node, out, "~~", "del");
        } else if (tag == "code" || tag == "tt") {
            const std::string code = node.text_content();
            if (!code.empty()) write_code_span(code, out);
        } else if (tag == "math") {
            out += "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"" + passthrough_attributes(node) + ">";
            for (Node* child = node.first_child(); child; child = child->next_sibling()) formula(*child, out);
            out += "</math>";
        } else if (is_passthrough_inline(tag)) {
            std::string inner;
            children_inline(node, inner);
            const SpacedRun run = split_spaces(inner);
            append_edge_space(run.leading, out);
            if (!run.core.empty())
                out +=
                    "<" + tag + passthrough_attributes(node) + ">" + std::string(run.core) + "</" + tag + ">";
            append_edge_space(run.trailing, out);
        } else {
            children_inline(node, out);
        }
    }

    // The elements of a formula that a book keeps, with their text; nothing else of it.
    void formula(Node& node, std::string& out) {
        if (node.is_text()) {
            append_text(node.data(), out);
            return;
        }
        if (!node.is_element()) return;
        if (!is_passthrough_formula(node.tag())) {
            if (node.tag() != "annotation-xml")
                for (Node* child = node.first_child(); child; child = child->next_sibling())
                    formula(*child, out);
            return;
        }
        out += "<" + node.tag() + passthrough_attributes(node) + ">";
        for (Node* child = node.first_child(); child; child = child->next_sibling()) formula(*child, out);
        out += "</" + node.tag() + ">";
    }

    // Emphasis as Markdown delimiters where they read back as emphasis, else as the element
    // itself; the spaces at its edges stay outside it, so words keep their spaces.
    void emphasis(Node& node, std::string& out, std::string_view delimiter, std::string_view tag) {
        std::string inner;
        children_inline(node, inner);
        const SpacedRun run = split_spaces(inner);
        append_edge_space(run.leading, out);
        if (run.core.empty()) return;
        const bool delimiters_read_back = !punctuation_at(run.core, 0) &&
                                          !punctuation_before(run.core, run.core.size()) &&
                                          (out.empty() || (out.back() != '*' && out.back() != '~'));
        if (delimiters_read_back) {
            out += delimiter;
            out += run.core;
            out += delimiter;
        } else {
            out += "<" + std::string(tag) + ">" + std::string(run.core) + "</" + std::string(tag) + ">";
        }
        append_edge_space(run.trailing, out);
    }

    void children_inline(Node& node, std::string& out) {
        for (Node* child = node.first_child(); child; child = child->next_sibling()) {
            if (child->is_element("table") && nested_tables_) {
                nested_tables_->push_back(child);
            } else if (is_block(*child)) {
                out += ' ';
                children_inline(*child, out);
                out += ' ';
            } else {
                inline_of(*child, out);
            }
        }
    }

    static std::string prefix_lines(const std::string& text, std::string_view prefix,
                                    std::string_view empty_prefix, std::string_view first_prefix = {}) {
        std::string out;
        std::size_t start = 0;
        bool first = true;
        while (start <= text.size()) {
            const auto end = text.find('\n', start);
            const std::string_view line = std::string_view(text).substr(
                start, end == std::string::npos ? std::string::npos : end - start);
            if (first && !first_prefix.empty()) {
                out += first_prefix;
            } else {
                out += line.empty() ? empty_prefix : prefix;
            }
            out += line;
            first = false;
            if (end == std::string::npos) break;
            out += '\n';
            start = end + 1;
        }
        return out;
    }

    std::string list_block(Node& list) {
        const bool ordered = list.tag() == "ol";
        long number = 1;
        if (ordered) {
            try {
                number = std::stol(std::string(list.attribute_or_empty("start")));
            } catch (...) {
                number = 1;
            }
            number = std::clamp(number, 0L, 999'999'999L);
        }
        std::string out;
        auto add_item = [&](std::string marker, const std::string& content) {
            const std::string indent(marker.size(), ' ');
            if (!out.empty()) out += '\n';
            out += prefix_lines(content, indent, "", marker);
        };
        // Text and inline elements standing directly in the list are kept as an item of their own.
        std::string loose;
        auto flush_loose = [&] {
            std::string paragraph = finish_inline(loose);
            loose.clear();
            if (!paragraph.empty()) add_item(ordered ? std::to_string(number++) + ". " : "- ", paragraph);
        };
        for (Node* item = list.first_child(); item; item = item->next_sibling()) {
            if (is_dropped(*item)) continue;
            if (!item->is_element("li") && !is_block(*item)) {
                inline_of(*item, loose);
                continue;
            }
            flush_loose();
            std::string marker = ordered ? std::to_string(number++) + ". " : "- ";
            const std::string content =
                item->is_element("li") ? list_item_content(*item, marker) : joined_blocks(item);
            add_item(marker, content);
        }
        flush_loose();
        return out;
    }

    // The item's blocks; a nested list directly after text keeps the list tight.
    std::string list_item_content(Node& item, std::string& marker) {
        if (Node* first = item.first_element_child();
            first && first->is_element("input") &&
            quirevane::common::lower_ascii(first->attribute_or_empty("type")) == "checkbox") {
            marker += first->has_attribute("checked") ? "[x] " : "[ ] ";
        }
        std::vector<std::pair<std::string, bool>> parts;  // block, is a list
        std::string inline_text;
        auto flush = [&] {
            std::string paragraph = finish_inline(inline_text);
            if (!paragraph.empty()) parts.emplace_back(std::move(paragraph), false);
            inline_text.clear();
        };
        for (Node* child = item.first_child(); child; child = child->next_sibling()) {
            if (is_dropped(*child)) continue;
            if (is_block(*child)) {
                flush();
                std::vector<std::string> blocks;
                block(*child, blocks);
                const bool is_list = child->is_element("ul") || child->is_element("ol");
                for (auto& part : blocks) parts.emplace_back(std::move(part), is_list);
            } else if (is_inline_wrapper_of_blocks(*child)) {
                flush();
                std::vector<std::string> blocks;
                blocks_of(child, blocks);
                for (auto& part : blocks) parts.emplace_back(std::move(part), false);
            } else {
                inline_of(*child, inline_text);
            }
        }
        flush();
        std::string out;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) out += parts[i].second && !parts[i - 1].second ? "\n" : "\n\n";
            out += parts[i].first;
        }
        return out;
    }

    static std::string code_block(Node& pre) {
        std::string code;
        append_preformatted(pre, code);
        std::string language;
        if (Node* code_element = pre.first_element_child();
            code_element && code_element->is_element("code")) {
            const std::string_view class_name = code_element->attribute_or_empty("class");
            if (const auto at = class_name.find("language-"); at != std::string_view::npos) {
                const std::string_view name = class_name.substr(at + 9, class_name.find(' ', at) - at - 9);
                // ASCII alone: the process's locale (set from the user's environment by the
                // window toolkit) must not let bytes of a UTF-8 character in one by one.
                for (char c : name) {
                    if (quirevane::common::is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' ||
                        c == '+' || c == '_')
                        language += c;
                }
            }
        }
        while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
        std::size_t longest = 0;
        std::size_t run = 0;
        for (char c : code) {
            run = c == '`' ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
        return fence + language + "\n" + code + (code.empty() ? "" : "\n") + fence;
    }

    std::string cell_text(Node& cell) {
        ++table_cells_;
        std::string text = inline_content(cell);
        --table_cells_;
        std::string out;
        for (char c : text) {
            if (c == '\n') {
                // A hard break written as "\\\n" cannot stand in a table row.
                if (!out.empty() && out.back() == '\\') out.pop_back();
                out += ' ';
            } else {
                out += c;
            }
        }
        return trim(out);
    }

    // A table nested in a cell follows the outer table as a table of its own.
    std::string table_block(Node& table) {
        std::vector<Node*> nested;
        std::vector<Node*>* outer_nested = nested_tables_;
        nested_tables_ = &nested;
        std::string out = rows_of_table(table);
        nested_tables_ = outer_nested;
        for (Node* inner : nested) {
            std::string written = table_block(*inner);
            if (written.empty()) continue;
            if (!out.empty()) out += "\n\n";
            out += written;
        }
        return out;
    }

    // The table's own rows, laid out on its grid by the table writer.
    std::string rows_of_table(Node& table) {
        std::string caption;
        if (Node* caption_node = table.find_first("caption");
            caption_node && caption_node->closest_ancestor("table") == &table) {
            caption = inline_content(*caption_node);
        }
        // A browser shows the rows of the table's first head first and of its first foot last,
        // wherever the page writes them (HTML 4 put the foot before the body).
        const Node* head = nullptr;
        const Node* foot = nullptr;
        for (const Node* child : table.element_children()) {
            if (!head && child->is_element("thead")) head = child;
            if (!foot && child->is_element("tfoot")) foot = child;
        }
        std::vector<TableRow> head_rows;
        std::vector<TableRow> rows;
        std::vector<TableRow> foot_rows;
        const Node* group_node = nullptr;
        std::size_t group = 0;
        for (Node* row_node : table.find_all("tr")) {
            if (row_node->closest_ancestor("table") != &table) continue;
            TableRow row;
            if (row_node->parent() != group_node) {
                group_node = row_node->parent();
                ++group;
            }
            row.group = group;
            bool all_header = true;
            for (Node* cell : row_node->element_children()) {
                if (!cell->is_element("td") && !cell->is_element("th")) continue;
                all_header = all_header && cell->is_element("th");
                row.cells.push_back({cell_text(*cell), column_span_of(cell->attribute_or_empty("colspan")),
                                     row_span_of(cell->attribute_or_empty("rowspan"))});
            }
            row.header = !row.cells.empty() &&
                         (all_header || (row_node->parent() && row_node->parent()->is_element("thead")));
            std::vector<TableRow>& shown_in = row_node->parent() == head   ? head_rows
                                              : row_node->parent() == foot ? foot_rows
                                                                           : rows;
            shown_in.push_back(std::move(row));
        }
        rows.insert(rows.begin(), std::make_move_iterator(head_rows.begin()),
                    std::make_move_iterator(head_rows.end()));
        rows.insert(rows.end(), std::make_move_iterator(foot_rows.begin()),
                    std::make_move_iterator(foot_rows.end()));
        const std::string grid = table_markdown(rows);
        if (caption.empty() || grid.empty()) return caption + grid;
        return caption + "\n\n" + grid;
    }

    // Code right after a code span joins it: the library would read the two fences side by side
    // as one backtick run.
    void write_code_span(const std::string& code, std::string& out) {
        const bool follows_code = &out == last_code_.out && out.size() == last_code_.end &&
                                  std::string_view(out).ends_with(last_code_.written);
        const std::string text = follows_code ? last_code_.text + code : code;
        if (follows_code) out.resize(out.size() - last_code_.written.size());
        const std::string written = code_span(text, table_cells_ > 0);
        out += written;
        last_code_ = {&out, out.size(), text, written};
    }

    // The code span written last and where it ends.
    struct WrittenCode {
        const std::string* out = nullptr;
        std::size_t end = 0;
        std::string text;
        std::string written;
    };

    std::unordered_set<const Node*> block_holders_;
    WrittenCode last_code_;
    std::size_t table_cells_ = 0;                  // depth of table cells being written
    std::vector<Node*>* nested_tables_ = nullptr;  // where tables met inside cells are put aside
};

}  // namespace

std::string html_to_markdown(std::string_view html) {
    dom::Document document = dom::Document::parse_fragment(html);
    shape_ruby_annotations(*document.root());
    return Converter().convert(document.root());
}

}  // namespace converter_core
