// Clean-up of the chosen article: presentational attributes, lazy images, junk elements, and the
// conditional removal of tables, lists, forms and containers that look like navigation or ads.

#include <algorithm>
#include <cmath>
#include <string>

#include "common/ascii_text.hpp"
#include "engine/dom/serializer.hpp"
#include "engine/readability/extraction.hpp"
#include "engine/readability/node_rules.hpp"
#include "engine/readability/patterns.hpp"
#include "engine/readability/text.hpp"

namespace converter_core::readability {
namespace {

// Edits the article's tree in place, in a fixed chain of passes run by prepare_article. Tables are
// first judged as data or layout, and the data tables are remembered in the extraction, where the
// conditional passes look them up so as to spare them. Lazy images get their sources before any
// pass counts images. The conditional passes weigh an element by its class, text, links and
// contents, and do nothing without the CleanConditionally flag; the other removals do not ask for
// it. Empty paragraphs, stray line breaks and single-cell tables come last, since earlier removals
// can leave new ones behind.
constexpr std::string_view kPresentationalAttributes[] = {"align",       "background",  "bgcolor", "border",
                                                          "cellpadding", "cellspacing", "frame",   "hspace",
                                                          "rules",       "style",       "valign",  "vspace"};

void clean_styles(Node* root) {
    for (Node* node = root; node;) {
        if (!node->is_element()) {
            node = node->next_in_tree(root);
            continue;
        }
        // An inline drawing is passed over with all it holds, because attributes such as style are
        // part of how it is drawn.
        if (node->tag() == "svg") {
            node = node->next_in_tree_skipping_children(root);
            continue;
        }
        for (std::string_view name : kPresentationalAttributes) node->remove_attribute(name);
        // Sizes go from these elements only; an image, for one, keeps its width and height.
        if (tag_is_one_of(*node, {"table", "th", "td", "hr", "pre"})) {
            node->remove_attribute("width");
            node->remove_attribute("height");
        }
        node = node->next_in_tree(root);
    }
}

struct TableSize {
    std::size_t rows = 0;
    std::size_t columns = 0;
};

// Reads the leading digits only: "3" and "3x" give 3, while a missing value, "0" or "auto" gives
// 1, so that a cell or row counts at least once.
std::size_t span_of(const Node& cell, std::string_view attribute) {
    std::string_view value = trim(cell.attribute_or_empty(attribute));
    std::size_t number = 0;
    std::size_t i = 0;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9')
        number = number * 10 + static_cast<std::size_t>(value[i++] - '0');
    return number == 0 ? 1 : number;
}

// Only <td> cells are counted, which is enough for is_data_table: it has answered before this for
// a table with a <th>, and for one with a table inside, whose rows would be counted here too. A
// row of one plain cell and one with colspan 3 has 4 columns; the widest row decides.
TableSize table_size(const Node& table) {
    TableSize size;
    for (const Node* row : table.find_all("tr")) {
        size.rows += span_of(*row, "rowspan");
        std::size_t columns = 0;
        for (const Node* cell : row->find_all("td")) columns += span_of(*cell, "colspan");
        size.columns = std::max(size.columns, columns);
    }
    return size;
}

// What the markup says outright is asked first, the parts typical of a data table next, and the
// size only when neither settles it. The order matters: a table marked as presentation stays a
// layout table even with a <thead>.
bool is_data_table(const Node& table) {
    if (table.attribute_or_empty("role") == "presentation") return false;
    if (table.attribute_or_empty("datatable") == "0") return false;
    if (!table.attribute_or_empty("summary").empty()) return true;
    if (const Node* caption = table.find_first("caption"); caption && caption->has_children()) return true;
    for (std::string_view tag : {"col", "colgroup", "tfoot", "thead", "th"}) {
        if (table.find_first(tag)) return true;
    }
    if (table.find_first("table")) return false;
    const TableSize size = table_size(table);
    if (size.columns == 1 || size.rows == 1) return false;
    // 3 rows of 4 columns make 12 cells, a data table; 5 rows of 2 make 10 and do not. 2 rows of 5
    // pass by their columns alone.
    if (size.rows >= 10 || size.columns > 4) return true;
    return size.rows * size.columns > 10;
}

// The set is keyed by the node itself, so it has to be filled before the first conditional pass
// asks it; a table missing from it is treated as layout.
void mark_data_tables(Extraction& extraction, Node* root) {
    for (Node* table : root->find_all("table")) {
        if (is_data_table(*table)) extraction.data_tables.insert(table);
    }
}

// The text after "base64" and the comma that follows it.
std::string_view base64_payload(std::string_view src) {
    std::size_t at = quirevane::common::lower_ascii(src).find("base64");
    if (at == std::string::npos) return {};
    // Seven is the six letters and the comma. The minimum keeps substr from throwing when the
    // address ends right after "base64".
    return src.substr(std::min(src.size(), at + 7));
}

void fix_lazy_images(Extraction& extraction, Node* root) {
    const Patterns& rules = patterns();
    for (Node* element : root->find_all({"img", "picture", "figure"})) {
        const std::string* src = element->attribute("src");
        if (src && !src->empty()) {
            std::string media_type;
            if (RE2::PartialMatch(*src, rules.base64_data_url, &media_type)) {
                // An SVG data URL is left as it is, even when it is tiny and the class says lazy.
                if (media_type == "image/svg+xml") continue;
                // A tiny inline image beside an attribute naming a real image file is a placeholder.
                bool other_image = false;
                for (const auto& attribute : element->attributes()) {
                    if (attribute.name != "src" &&
                        RE2::PartialMatch(attribute.value, rules.image_extension)) {
                        other_image = true;
                        break;
                    }
                }
                // Base64 carries 3 bytes in 4 characters, so up to 132 characters are at most 99
                // bytes, too few for a real picture. Without another attribute naming an image
                // file it stays, as there is nothing to put in its place.
                if (other_image && text_length(base64_payload(*src)) < 133) element->remove_attribute("src");
            }
        }
        // Looked up again, since the placeholder may just have been removed and the earlier
        // pointer must not be used after that.
        src = element->attribute("src");
        const std::string* srcset = element->attribute("srcset");
        const bool has_source = (src && !src->empty()) || (srcset && !srcset->empty() && *srcset != "null");
        if (has_source && quirevane::common::lower_ascii(element->attribute_or_empty("class")).find("lazy") ==
                              std::string::npos)
            continue;

        // A copy, because set_attribute below may change the element's own list while this loop
        // runs over it.
        const std::vector<dom::Attribute> attributes = element->attributes();
        for (const auto& attribute : attributes) {
            if (attribute.name == "src" || attribute.name == "srcset" || attribute.name == "alt") continue;
            const char* copy_to = nullptr;
            if (RE2::PartialMatch(attribute.value, rules.image_in_srcset)) {
                copy_to = "srcset";
            } else if (RE2::PartialMatch(attribute.value, rules.image_as_src)) {
                copy_to = "src";
            }
            if (!copy_to) continue;
            if (element->is_element("img") || element->is_element("picture")) {
                // The srcset pattern is tried first, so a value that fits both goes to srcset.
                element->set_attribute(copy_to, attribute.value);
            } else if (element->is_element("figure") && element->find_all({"img", "picture"}).empty()) {
                // Once this image is in the figure, the search for an image inside it finds one,
                // so further matching attributes do not add a second.
                Node* image = extraction.document.create_element("img");
                image->set_attribute(copy_to, attribute.value);
                element->append_child(image);
            }
        }
    }
}

// An <object> may name its video only in the elements nested in it, so its inner HTML is searched
// as well as its attributes.
bool mentions_video(const Node& element) {
    for (const auto& attribute : element.attributes()) {
        if (RE2::PartialMatch(attribute.value, patterns().videos)) return true;
    }
    return element.is_element("object") && RE2::PartialMatch(dom::inner_html(element), patterns().videos);
}

// Removes every element of `tag` below root; embeds of known video sites stay.
void clean(Node* root, std::string_view tag) {
    const bool is_embed = tag == "object" || tag == "embed" || tag == "iframe";
    std::vector<Node*> nodes = root->find_all(tag);
    // Taken from the back, so that an element nested in another of the same tag is handled before
    // the one around it. With a tag that is not an embed the whole subtree goes, videos in it
    // included.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        if (is_embed && mentions_video(**it)) continue;
        (*it)->remove();
    }
}

// Tests the elements below `element`, not `element` itself. The stopping point is taken before any
// removal, and a removed node's descendants are not visited, as the walk goes on behind it.
void clean_matched_nodes(Node* element, const std::function<bool(const Node&, const std::string&)>& filter) {
    Node* end = next_element(element, true);
    Node* next = next_element(element);
    while (next && next != end) {
        if (filter(*next, match_string(*next))) {
            next = remove_and_get_next(next);
        } else {
            next = next_element(next);
        }
    }
}

void clean_headers(Extraction& extraction, Node* root) {
    std::vector<Node*> headings = root->find_all({"h1", "h2"});
    for (auto it = headings.rbegin(); it != headings.rend(); ++it) {
        if (extraction.class_weight(**it) < 0) (*it)->remove();
    }
}

std::size_t count_below(const Node& node, std::string_view tag) {
    return node.find_all(tag).size();
}

// The checks that settle the matter return early, first those that spare data tables and code,
// then a negative class weight, which removes, and ten commas, which keep the element as prose.
// After them the rules only set `remove`, so that a list of images can still be spared at the end.
bool should_remove_conditionally(Extraction& extraction, Node& node, std::string_view tag) {
    auto is_data = [&](const Node& table) { return extraction.data_tables.contains(&table); };
    const std::size_t content_length = inner_text_length(node);
    bool is_list = tag == "ul" || tag == "ol";
    if (!is_list) {
        std::size_t list_length = 0;
        for (const Node* list : node.find_all({"ul", "ol"})) list_length += inner_text_length(*list);
        // A container that is nearly all list is judged as one: 950 of 1000 characters give 0.95.
        // The length test comes first so that an empty element does not divide by zero.
        is_list = content_length > 0 &&
                  static_cast<double>(list_length) / static_cast<double>(content_length) > 0.9;
    }
    if (tag == "table" && is_data(node)) return false;
    if (has_ancestor_tag(node, "table", -1, is_data)) return false;
    if (has_ancestor_tag(node, "code")) return false;
    for (const Node* table : node.find_all("table")) {
        if (is_data(*table)) return false;
    }

    const double weight = extraction.class_weight(node);
    if (weight < 0) return true;

    std::string raw_text;
    node.append_text_content(raw_text);
    if (comma_count(raw_text) >= 10) return false;

    const std::size_t paragraphs = count_below(node, "p");
    const std::size_t images = count_below(node, "img");
    // The first hundred items are free: 120 items count as 20 and outweigh 15 paragraphs, while a
    // block with few items goes below zero and can never trip the rule.
    const double list_items = static_cast<double>(count_below(node, "li")) - 100.0;
    const std::size_t inputs = count_below(node, "input");
    const double heading_density = text_density(node, {"h1", "h2", "h3", "h4", "h5", "h6"}, content_length);

    std::size_t embeds = 0;
    // One known video keeps the whole element, whatever the rules below would say.
    for (const Node* embed : node.find_all({"object", "embed", "iframe"})) {
        if (mentions_video(*embed)) return false;
        ++embeds;
    }

    // Only short texts can be nothing but one suspicious word.
    if (content_length < 32) {
        const std::string text = inner_text(node);
        if (RE2::FullMatch(text, patterns().ad_words) || RE2::FullMatch(text, patterns().loading_words))
            return true;
    }
    const double density = link_density(node, content_length);
    const double textish_density = text_density(
        node, {"span", "li", "td", "blockquote", "dl", "div", "img", "ol", "p", "pre", "table", "ul"},
        content_length);
    const bool in_figure = has_ancestor_tag(node, "figure");
    const double modifier = extraction.options.link_density_modifier;
    const double p = static_cast<double>(paragraphs);
    const double img = static_cast<double>(images);

    bool remove = false;
    // Three images beside one paragraph give 0.33 and go; two beside one give 0.5 and stay. Asking
    // for more than one image first also rules out a division by zero.
    if (!in_figure && images > 1 && p / img < 0.5) remove = true;
    if (!is_list && list_items > p) remove = true;
    // One input is allowed for every three full paragraphs: with 5 paragraphs the limit is 1, so a
    // second input removes the element; without a paragraph the first one does.
    if (static_cast<double>(inputs) > std::floor(p / 3)) remove = true;
    if (!is_list && !in_figure && heading_density < 0.9 && content_length < 25 &&
        (images == 0 || images > 2) && density > 0) {
        remove = true;
    }
    // A class weight of 25 or more earns a higher limit on links, 0.5 instead of 0.2. The option's
    // modifier moves both limits alike.
    if (!is_list && weight < 25 && density > 0.2 + modifier) remove = true;
    if (weight >= 25 && density > 0.5 + modifier) remove = true;
    if ((embeds == 1 && content_length < 75) || embeds > 1) remove = true;
    // No image and no text in the usual text elements: nothing is left to show.
    if (images == 0 && textish_density == 0) remove = true;

    if (is_list && remove) {
        // A plain list of images may stay: every item holds one image and nothing else.
        for (const Node* child : node.element_children()) {
            if (child->element_children().size() > 1) return true;
        }
        // Twelve items with twelve images stay, although twelve images without a paragraph had set
        // `remove` above.
        if (images == count_below(node, "li")) return false;
    }
    return remove;
}

// Works from the back of the list, so that a nested element is judged first and the one around it
// is then measured without what was removed.
void remove_conditionally(Extraction& extraction, Node* root, std::string_view tag) {
    if (!extraction.flag(CleanConditionally)) return;
    std::vector<Node*> nodes = root->find_all(tag);
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        if (should_remove_conditionally(extraction, **it, tag)) (*it)->remove();
    }
}

// A paragraph without text still counts as filled when it holds an image, an embed or a
// preformatted line break.
bool is_empty_paragraph(const Node& paragraph) {
    if (!paragraph.find_all({"img", "embed", "object", "iframe"}).empty()) return false;
    return !has_visible_text(paragraph) && !holds_preformatted_break(paragraph);
}

void remove_single_cell_tables(Node* root) {
    for (Node* table : root->find_all("table")) {
        // A table without a parent has no place in which its cell could stand in for it.
        if (!table->parent()) continue;
        Node* body = has_single_tag_inside(*table, "tbody") ? table->first_element_child() : table;
        if (!has_single_tag_inside(*body, "tr")) continue;
        Node* row = body->first_element_child();
        if (!has_single_tag_inside(*row, "td")) continue;
        Node* cell = row->first_element_child();
        bool phrasing = true;
        for (const Node* child = cell->first_child(); child; child = child->next_sibling()) {
            if (!is_phrasing_content(*child)) {
                phrasing = false;
                break;
            }
        }
        // A <p> cannot hold block content in HTML, so one such child makes the cell a <div>; an
        // empty cell becomes a <p>. The cell moves out with its children, and a table nested in it
        // gets its own turn later in the list.
        cell->set_tag(phrasing ? "p" : "div");
        table->replace_with(cell);
    }
}

}  // namespace

// The order of the passes is part of the result: several of them count what others remove, so
// moving one changes what stays in the article.
void prepare_article(Extraction& extraction, dom::Node* article) {
    clean_styles(article);
    mark_data_tables(extraction, article);
    fix_lazy_images(extraction, article);

    // Forms and fieldsets are judged while their inputs and embeds are still there to be counted;
    // those are removed outright further down.
    remove_conditionally(extraction, article, "form");
    remove_conditionally(extraction, article, "fieldset");
    for (std::string_view tag : {"object", "embed", "footer", "link", "aside"}) clean(article, tag);

    // Little share boxes inside the top-level parts of the article.
    const std::size_t share_threshold = extraction.options.char_threshold;
    for (Node* part : article->element_children()) {
        clean_matched_nodes(part, [&](const Node& node, const std::string& match) {
            return RE2::PartialMatch(match, patterns().share_elements) &&
                   text_length(node.text_content()) < share_threshold;
        });
    }

    for (std::string_view tag : {"iframe", "input", "textarea", "select", "button"}) clean(article, tag);
    clean_headers(extraction, article);

    // By now the inputs are gone, so the rule on inputs no longer counts here. Containers come
    // after tables and lists, so that a <div> is measured by what is left in it.
    remove_conditionally(extraction, article, "table");
    remove_conditionally(extraction, article, "ul");
    remove_conditionally(extraction, article, "div");

    // The title is shown on its own; headings inside the article start at h2.
    for (Node* heading : article->find_all("h1")) heading->set_tag("h2");

    // Runs after the removals above, which can empty a paragraph that held something before.
    std::vector<Node*> paragraphs = article->find_all("p");
    for (auto it = paragraphs.rbegin(); it != paragraphs.rend(); ++it) {
        if (is_empty_paragraph(**it)) (*it)->remove();
    }

    for (Node* br : article->find_all("br")) {
        Node* next = skip_blank_siblings(br->next_sibling());
        // A break right before a paragraph adds only a blank line, as the paragraph starts on a
        // new line anyway; inside <pre> breaks are part of the text and stay.
        if (next && next->is_element("p") && !br->closest_ancestor("pre")) br->remove();
    }

    remove_single_cell_tables(article);
}

}  // namespace converter_core::readability
