/*
 * Renders Markdown to HTML through cmark-gfm, one top-level block at a time. The source first
 * passes three bounding steps, then one object parses it, rewrites the tree in place and renders
 * the result. The order of the rewrites matters: raw HTML is filtered before later steps add
 * markup of their own, and headings give up their attributes and titles before drawn pictures are
 * replaced. The parser is kept beside the tree because rendering needs its list of extensions.
 */
#include "engine/markdown/markdown_renderer.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine_log.hpp"
#include "engine/html/active_content.hpp"
#include "engine/html/html_entities.hpp"
#include "engine/html/html_escaping.hpp"
#include "engine/markdown/extension_characters.hpp"
#include "engine/markdown/heading_attributes.hpp"
#include "engine/markdown/inline_run_bound.hpp"
#include "engine/markdown/passthrough_markup.hpp"
#include "engine/markdown/pipe_table_bound.hpp"
#include "engine/markdown/source_lines.hpp"
#include "engine/pictures/drawn_picture_size.hpp"

namespace converter_core {
namespace {

const std::string log_target = "converter_core::markdown_renderer";

struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IteratorDeleter {
    void operator()(cmark_iter* iterator) const { cmark_iter_free(iterator); }
};
// cmark leaves a rendered string to its caller, who releases it with plain `free` under the
// default allocator.
struct CharDeleter {
    void operator()(char* text) const { std::free(text); }
};

// Takes ownership of the buffer, so it is freed even if the copy throws; null becomes an empty
// string.
std::string take_rendered(char* rendered) {
    std::unique_ptr<char, CharDeleter> owned(rendered);
    return owned ? std::string(owned.get()) : std::string();
}

// The last text node below a heading, where a trailing attribute block would be.
cmark_node* last_text_node(cmark_node* heading) {
    cmark_node* found = nullptr;
    std::unique_ptr<cmark_iter, IteratorDeleter> iterator(cmark_iter_new(heading));
    cmark_event_type event;
    while ((event = cmark_iter_next(iterator.get())) != CMARK_EVENT_DONE) {
        cmark_node* node = cmark_iter_get_node(iterator.get());
        if (event == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_TEXT) found = node;
    }
    return found;
}

// Takes a trailing attribute block off the heading's text, reading the block from the source line
// so that an escaped "\{" is never taken for one.
std::optional<HeadingAttributes> take_heading_attributes(cmark_node* heading,
                                                         const std::vector<std::string_view>& lines) {
    cmark_node* text = last_text_node(heading);
    // The text must be the last child of the heading itself: braces inside emphasis, or followed
    // by another node such as code, are left alone.
    if (!text || cmark_node_next(text) != nullptr || cmark_node_parent(text) != heading) return std::nullopt;
    const int line = cmark_node_get_start_line(text);
    // cmark counts lines from 1, while `lines` is indexed from 0.
    if (line < 1 || static_cast<std::size_t>(line) > lines.size()) return std::nullopt;
    auto block = find_heading_attribute_block(lines[static_cast<std::size_t>(line) - 1]);
    if (!block) return std::nullopt;
    std::string literal = cmark_node_get_literal(text) ? cmark_node_get_literal(text) : "";
    while (!literal.empty() && (literal.back() == ' ' || literal.back() == '\t')) literal.pop_back();
    // The block found in the source line must also end the parsed text, or nothing is taken. If
    // the block is "{.a}" and the text "Intro {.a}", cutting 4 of 10 characters leaves "Intro ",
    // and the blanks are then trimmed to give "Intro".
    if (!literal.ends_with(block->text)) return std::nullopt;
    literal.resize(literal.size() - block->text.size());
    while (!literal.empty() && (literal.back() == ' ' || literal.back() == '\t')) literal.pop_back();
    // Changing the node itself lets both the title and the rendered heading, which are made
    // afterwards, come out without the block.
    cmark_node_set_literal(text, literal.c_str());
    return std::move(block->attributes);
}

// The heading's text pieces; a picture's description is no part of the title.
// The alternative text of a raw picture element ("<img … alt="…" …>"), decoded; empty for any
// other markup.
std::string raw_picture_alt(std::string_view html) {
    if (!html.starts_with("<img")) return {};
    // The leading blank keeps names that merely end in "alt", such as "data-alt", from matching.
    // The 6 below is the length of the searched string, so `start` is the first character of the
    // value.
    const std::size_t attribute = html.find(" alt=\"");
    if (attribute == std::string_view::npos) return {};
    const std::size_t start = attribute + 6;
    const std::size_t end = html.find('"', start);
    if (end == std::string_view::npos) return {};
    return unescape_html_entities(html.substr(start, end - start));
}

// The heading's text; a picture counts with its alternative text (a formula picture's LaTeX).
std::string heading_title(cmark_node* heading) {
    std::string title;
    std::unique_ptr<cmark_iter, IteratorDeleter> iterator(cmark_iter_new(heading));
    cmark_event_type event;
    int images_open = 0;
    while ((event = cmark_iter_next(iterator.get())) != CMARK_EVENT_DONE) {
        cmark_node* node = cmark_iter_get_node(iterator.get());
        const cmark_node_type type = cmark_node_get_type(node);
        // An image is a container with an enter and an exit event. Counting them, rather than
        // keeping a flag, keeps text left out until the outermost image has closed.
        if (type == CMARK_NODE_IMAGE) images_open += event == CMARK_EVENT_ENTER ? 1 : -1;
        if (event == CMARK_EVENT_ENTER && type == CMARK_NODE_TEXT && images_open == 0) {
            if (const char* literal = cmark_node_get_literal(node)) title += literal;
        }
        if (event == CMARK_EVENT_ENTER && type == CMARK_NODE_HTML_INLINE && images_open == 0) {
            // Only raw picture markup adds its alternative text; the description of a Markdown
            // picture is skipped. A title therefore depends on this running before drawn pictures
            // are turned into raw markup.
            if (const char* literal = cmark_node_get_literal(node)) title += raw_picture_alt(literal);
        }
    }
    return title;
}

// Gathers the nodes in document order before the caller changes anything, since unlinking or
// freeing nodes during the walk would upset the iterator. The root is tested too, so a caller that
// doesn't want it must refuse it in `wanted`.
std::vector<cmark_node*> nodes_of(cmark_node* root, const std::function<bool(cmark_node*)>& wanted) {
    std::vector<cmark_node*> found;
    std::unique_ptr<cmark_iter, IteratorDeleter> iterator(cmark_iter_new(root));
    cmark_event_type event;
    while ((event = cmark_iter_next(iterator.get())) != CMARK_EVENT_DONE) {
        cmark_node* node = cmark_iter_get_node(iterator.get());
        if (event == CMARK_EVENT_ENTER && wanted(node)) found.push_back(node);
    }
    return found;
}

// Extension node types get their numbers when they are registered, so they are told apart here by
// name.
bool is_type(cmark_node* node, std::string_view type_name) {
    const char* name = cmark_node_get_type_string(node);
    return name && type_name == name;
}

// Removes raw HTML that is not one tag of the passthrough list.
void keep_listed_html_only(cmark_node* document) {
    const auto raw = nodes_of(document, [](cmark_node* node) {
        const cmark_node_type type = cmark_node_get_type(node);
        return type == CMARK_NODE_HTML_INLINE || type == CMARK_NODE_HTML_BLOCK;
    });
    // Raw HTML nodes are leaves, so freeing one cannot free another that is still waiting in the
    // list.
    for (cmark_node* node : raw) {
        const char* literal = cmark_node_get_literal(node);
        if (literal && is_passthrough_tag(literal)) continue;
        cmark_node_unlink(node);
        cmark_node_free(node);
    }
}

// A cell without children is empty. A child that has children of its own, such as emphasis around
// a word, counts as content without a look inside.
bool is_empty(cmark_node* node) {
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        if (cmark_node_first_child(child) != nullptr) return false;
        const char* literal = cmark_node_get_literal(child);
        if (literal && *literal) return false;
    }
    return true;
}

// A header row whose cells are all empty stands for a table without header cells: it is left
// out rather than shown as an empty row.
void drop_empty_header_rows(cmark_node* document) {
    const auto rows = nodes_of(document, [](cmark_node* node) {
        // The table extension names its header row "table_header".
        return is_type(node, "table_header") ||
               (is_type(node, "table_row") && cmark_gfm_extensions_get_table_row_is_header(node));
    });
    for (cmark_node* row : rows) {
        bool empty = true;
        for (cmark_node* cell = cmark_node_first_child(row); cell && empty; cell = cmark_node_next(cell))
            empty = is_empty(cell);
        // A header with no row after it stays even when empty, because removing it would leave a
        // table without rows.
        if (!empty || !cmark_node_next(row)) continue;
        cmark_node_unlink(row);
        cmark_node_free(row);
    }
}

// Each table stands in a block of its own that scrolls sideways, so a wide table never runs off
// the page.
void wrap_tables(cmark_node* document) {
    for (cmark_node* table : nodes_of(document, [](cmark_node* node) { return is_type(node, "table"); })) {
        cmark_node* wrapper = cmark_node_new(CMARK_NODE_CUSTOM_BLOCK);
        // The HTML renderer writes the enter and exit text of a custom block as it stands, even
        // without CMARK_OPT_UNSAFE, so the wrapper also appears when raw HTML is omitted.
        cmark_node_set_on_enter(wrapper, "<div class=\"table-wrap\">");
        cmark_node_set_on_exit(wrapper, "</div>");
        // The wrapper must take its place while the table still marks the spot; appending the
        // table then unlinks it from there and moves it inside.
        cmark_node_insert_before(table, wrapper);
        cmark_node_append_child(wrapper, table);
    }
}

// The image's description as plain text, as the alternative text of its <img>.
std::string image_description(cmark_node* image) {
    std::string text;
    // The walk starts at the image, which is no part of its own description. Emphasis and links
    // add nothing themselves, but the text below them is reached, so "a *b*" gives "a b".
    for (cmark_node* node : nodes_of(image, [image](cmark_node* node) { return node != image; })) {
        const cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
            // A line break becomes a blank, so the words on its two sides don't run together.
            text += ' ';
        } else if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE) {
            if (const char* literal = cmark_node_get_literal(node)) text += literal;
        }
    }
    return text;
}

// A picture the program drew is written as an <img> with its shown size (drawn_picture_size.hpp);
// without raw HTML in the output it keeps only its address.
void size_drawn_pictures(cmark_node* document, RawHtml raw_html) {
    for (cmark_node* image :
         nodes_of(document, [](cmark_node* node) { return cmark_node_get_type(node) == CMARK_NODE_IMAGE; })) {
        const char* url = cmark_node_get_url(image);
        const std::optional<ShownPicture> picture = url ? shown_picture(url) : std::nullopt;
        if (!picture) continue;
        if (raw_html == RawHtml::Omit) {
            // With raw HTML omitted, an inserted <img> would be dropped from the output, so the
            // node stays a Markdown image and just gets the picture's own address.
            cmark_node_set_url(image, picture->address.c_str());
            continue;
        }
        const char* title = cmark_node_get_title(image);
        // Address, description and title come from the document and are escaped as attribute
        // values; a null or empty title leaves the attribute out.
        const std::string tag =
            "<img src=\"" + escape_html_attribute(picture->address) + "\" alt=\"" +
            escape_html_attribute(image_description(image)) + "\"" +
            (title && *title ? " title=\"" + escape_html_attribute(title) + "\"" : std::string()) +
            " width=\"" + picture->width + "\" height=\"" + picture->height + "\" />";
        cmark_node* raw = cmark_node_new(CMARK_NODE_HTML_INLINE);
        cmark_node_set_literal(raw, tag.c_str());
        // The new node goes in while the image still holds the position, and only then is the
        // image unlinked and freed.
        cmark_node_insert_before(image, raw);
        cmark_node_unlink(image);
        cmark_node_free(image);
    }
}

const char* const extension_names[] = {"table", "strikethrough", "tasklist"};

void attach_extensions(cmark_parser* parser) {
    for (const char* name : extension_names) {
        // An extension cmark doesn't know by this name is passed over without an error.
        // Registering only makes extensions known to the library, so each parser needs them
        // attached again.
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
            cmark_parser_attach_syntax_extension(parser, extension);
        }
    }
}

void register_extensions() {
    cmark_gfm_core_extensions_ensure_registered();
    // This parser never sees any text: it exists so that the character fix gets one with the
    // extensions attached, and is freed on return.
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    attach_extensions(parser.get());
    fix_extension_characters(parser.get());
}

// The constructor parses and rewrites the tree; afterwards `blocks` only reads it. The view passed
// in is used only during construction, so the source text need not outlive it.
class MarkdownParse {
public:
    MarkdownParse(std::string_view markdown, RawHtml raw_html)
        : render_options_(CMARK_OPT_TABLE_PREFER_STYLE_ATTRIBUTES |
                          (raw_html != RawHtml::Omit ? CMARK_OPT_UNSAFE : 0)),
          raw_html_(raw_html) {
        static std::once_flag registered;
        // When several threads start their first parse together, one registers and the others wait
        // until it has finished.
        std::call_once(registered, register_extensions);
        // Source positions are asked of the parser alone. Were the option in `render_options_`
        // too, the HTML would carry data-sourcepos attributes.
        parser_.reset(cmark_parser_new(render_options_ | CMARK_OPT_SOURCEPOS));
        attach_extensions(parser_.get());
        cmark_parser_feed(parser_.get(), markdown.data(), markdown.size());
        document_.reset(finish_parse(parser_.get()));
        engine_logger(log_target)->debug("Markdown of {} bytes parsed", markdown.size());
        // Comes before the other rewrites because it tests each raw HTML node in the tree, and
        // `size_drawn_pictures` adds such nodes.
        if (raw_html == RawHtml::Listed) keep_listed_html_only(document_.get());
        drop_empty_header_rows(document_.get());
        wrap_tables(document_.get());
        // The lines must be those of the very text that was parsed, since headings look up their
        // source by cmark's line numbers.
        apply_heading_attributes(source_lines(markdown));
        // After the headings took their titles, in which a picture's description has no part.
        size_drawn_pictures(document_.get(), raw_html);
    }

    std::vector<MarkdownBlock> blocks() {
        std::vector<MarkdownBlock> result;
        // Only direct children of the document become blocks; a list or a quote is one block with
        // everything in it. A node not found in `headings_` leaves `block.heading` unset.
        for (cmark_node* node = cmark_node_first_child(document_.get()); node; node = cmark_node_next(node)) {
            MarkdownBlock block;
            const auto heading = headings_.find(node);
            if (heading != headings_.end()) block.heading = heading->second;
            block.html = render(node);
            result.push_back(std::move(block));
        }
        return result;
    }

private:
    std::string render(cmark_node* node) {
        std::string html = take_rendered(
            cmark_render_html(node, render_options_, cmark_parser_get_syntax_extensions(parser_.get())));
        // Works on one block's HTML at a time and only when raw HTML is kept; the other modes
        // return cmark's output unchanged.
        return raw_html_ == RawHtml::Keep ? remove_active_content(html) : html;
    }

    // Records every top-level heading, and puts the attributes of attributed headings (at any
    // depth) into their start tags by replacing them with literal blocks of their HTML.
    void apply_heading_attributes(const std::vector<std::string_view>& lines) {
        // The headings are collected first because the loop below replaces and frees some of them,
        // which must not happen under a live iterator.
        std::vector<cmark_node*> heading_nodes;
        {
            std::unique_ptr<cmark_iter, IteratorDeleter> iterator(cmark_iter_new(document_.get()));
            cmark_event_type event;
            while ((event = cmark_iter_next(iterator.get())) != CMARK_EVENT_DONE) {
                cmark_node* node = cmark_iter_get_node(iterator.get());
                if (event == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_HEADING)
                    heading_nodes.push_back(node);
            }
        }
        for (cmark_node* heading : heading_nodes) {
            const int level = cmark_node_get_heading_level(heading);
            // Must run before `heading_title`, or the attribute block would still be part of the
            // title.
            auto attributes = take_heading_attributes(heading, lines);
            MarkdownHeading info{level, heading_title(heading),
                                 attributes ? attributes->classes : std::vector<std::string>{}};
            cmark_node* block = heading;
            if (attributes) {
                // The heading is rendered alone so that its start tag opens the string. At level 2
                // "<h2>" is cut off, and if the attribute markup is ` class="a"`, "<h2>Intro</h2>"
                // becomes "<h2 class="a">Intro</h2>".
                std::string html = take_rendered(cmark_render_html(
                    heading, render_options_, cmark_parser_get_syntax_extensions(parser_.get())));
                const std::string start_tag = "<h" + std::to_string(level) + ">";
                if (html.starts_with(start_tag)) {
                    html = "<h" + std::to_string(level) + heading_attribute_markup(*attributes) + ">" +
                           html.substr(start_tag.size());
                }
                while (!html.empty() && html.back() == '\n') html.pop_back();
                block = cmark_node_new(CMARK_NODE_CUSTOM_BLOCK);
                // The whole element goes into the enter text, and the block gets no children or
                // exit text. The line breaks at its end were trimmed because the renderer starts a
                // new line after a custom block by itself.
                cmark_node_set_on_enter(block, html.c_str());
                // Replacing unlinks the old heading but doesn't free it, so it is freed next;
                // `info` already holds its own copies of the title and classes.
                cmark_node_replace(heading, block);
                cmark_node_free(heading);
            }
            // The key is the node that now stands in the tree: the new block for an attributed
            // heading, the heading itself otherwise. Nested headings get their attributes but no
            // entry.
            if (cmark_node_parent(block) == document_.get()) headings_.emplace(block, std::move(info));
        }
    }

    int render_options_;
    RawHtml raw_html_;
    std::unique_ptr<cmark_parser, ParserDeleter> parser_;
    std::unique_ptr<cmark_node, NodeDeleter> document_;
    // Keyed by node address, so a later step that replaced a top-level heading would lose its
    // entry; `size_drawn_pictures`, which runs afterwards, swaps only inline images.
    std::map<cmark_node*, MarkdownHeading> headings_;
};

}  // namespace

std::vector<MarkdownBlock> render_markdown_blocks(std::string_view markdown, RawHtml raw_html) {
    // The innermost call runs first, so rows are limited before tables, and inline runs are
    // bounded last. The bounded text is a temporary that lives until `blocks` has returned, and
    // the blocks own their HTML and headings, so nothing in the result points into the freed tree.
    return MarkdownParse(bound_inline_runs(bound_pipe_tables(bound_row_cells(markdown))), raw_html).blocks();
}

// Joins the blocks in document order without the heading data; Markdown that yields no blocks
// gives an empty string.
std::string render_markdown(std::string_view markdown, RawHtml raw_html) {
    std::string html;
    for (auto& block : render_markdown_blocks(markdown, raw_html)) html += block.html;
    return html;
}

}  // namespace converter_core
