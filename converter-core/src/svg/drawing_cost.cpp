#include "engine/svg/drawing_cost.hpp"

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/ascii_text.hpp"
#include "engine/pictures/data_url.hpp"
#include "engine/pictures/image_codecs.hpp"
#include "engine/svg/drawing_list.hpp"
#include "engine/svg/path_data.hpp"
#include "engine/svg/style_values.hpp"
#include "engine/xml/xml_handles.hpp"
#include "engine/xml/xml_loading.hpp"

namespace converter_core {
namespace {

// Units of work, where one element of a plain picture parsed is one. The weights follow what
// librsvg takes to draw each (bench/svg_drawing_budget).
constexpr double parsed_element_work = 1;  // every element, drawn or not
constexpr double drawn_element_work = 10;  // each time an element is drawn
constexpr double point_work = 2;           // each point of an outline drawn
constexpr double glyph_work = 10;
constexpr double stop_work = 10;
constexpr double dash_work = 2;
// A layer (group opacity, a blend mode, a filter) costs one unit for this many pixels it covers;
// so does a shape's paint composited on its own (shape opacity, fill- and stroke-opacity, a
// gradient that repeats or reflects, an embedded picture scaled into place).
constexpr double pixels_per_layer_unit = 512;
// A plain fill, stroke or glyph costs one unit for this many pixels it paints.
constexpr double pixels_per_paint_unit = 4096;
// An outline's edges are walked along every pixel of their length.
constexpr double edge_pixels_per_unit = 256;
// An embedded picture costs one unit for this many pixels it decodes into.
constexpr double decoded_pixels_per_unit = 1024;
// Each font size of a text is a font a reader sets up and caches.
constexpr double font_size_work = 40;
// A reader shows a picture on a screen of two device pixels a CSS pixel.
constexpr double device_pixels_per_css_pixel = 2;
// The width a reader gives a picture with no absolute width of its own: that of its page.
constexpr double page_width = 1000;
constexpr double default_font_size = 16;
// Filters, masks, patterns and clipped clip paths do per-pixel work a count cannot bound but by
// the area: only an icon shown this small keeps them as SVG.
constexpr double small_picture_area = 24 * 24;
constexpr double default_miter_limit = 4;
constexpr double far_miter_limit = 10;

// Elements whose content is drawn only where something refers to it.
constexpr std::array<std::string_view, 14> referred_only = {
    "defs",           "symbol", "clippath", "mask",  "pattern", "marker",   "lineargradient",
    "radialgradient", "filter", "style",    "title", "desc",    "metadata", "script"};
constexpr std::array<std::string_view, 7> shapes = {"path", "line",   "polyline", "polygon",
                                                    "rect", "circle", "ellipse"};
constexpr std::array<std::string_view, 4> marked_shapes = {"path", "line", "polyline", "polygon"};
constexpr std::array<std::string_view, 6> groups = {"g", "svg", "use", "a", "switch", "symbol"};
constexpr std::array<std::string_view, 3> paint_servers = {"lineargradient", "radialgradient", "pattern"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string lowered_name(const xmlNode* node) {
    return quirevane::common::lower_ascii(xml_view(node->name));
}

bool is_animation(std::string_view name) {
    return name == "set" || name.starts_with("animate");
}

// The element's attribute of that (lower-case) name, whatever its case, lower-cased.
std::optional<std::string> attribute_value(const xmlNode* element, std::string_view name) {
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        if (quirevane::common::lower_ascii(xml_view(attribute->name)) == name)
            return quirevane::common::lower_ascii(xml_text_of(attribute));
    }
    return std::nullopt;
}

// Path data as written: its letters' case tells absolute commands from relative ones.
std::string path_data_of(const xmlNode* element) {
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        if (quirevane::common::lower_ascii(xml_view(attribute->name)) == "d") return xml_text_of(attribute);
    }
    return {};
}

// The element's own value of a property: its style attribute's last declaration, else the
// presentation attribute.
std::optional<std::string> own_value(const xmlNode* element, std::string_view property) {
    if (const auto style = attribute_value(element, "style")) {
        const auto values = declared_values(style_without_comments(*style), property);
        if (!values.empty()) return std::string(values.back());
    }
    return attribute_value(element, property);
}

// The fragment an href or xlink:href names ("#id"), lower-cased as ids are kept.
std::optional<std::string> referred_id(const xmlNode* element) {
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        if (xml_view(attribute->name) != "href") continue;
        const std::string value = quirevane::common::lower_ascii(xml_text_of(attribute));
        const std::string_view fragment = quirevane::common::trim_html_space(value);
        if (!fragment.starts_with('#')) continue;
        return std::string(fragment.substr(1));
    }
    return std::nullopt;
}

// Characters of the element's own text, each a glyph.
double glyphs_of(const xmlNode* element) {
    double glyphs = 0;
    for (const xmlNode* child = element->children; child; child = child->next) {
        if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) continue;
        for (char c : xml_view(child->content)) {
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && static_cast<unsigned char>(c) > ' ')
                ++glyphs;
        }
    }
    return glyphs;
}

// A length of the shape's own value (its style's, else its attribute), a percentage of
// `percent_of`; zero when missing or unread.
double shape_length(const xmlNode* element, std::string_view name, double percent_of) {
    const auto value = own_value(element, name);
    const auto length = value ? css_length(*value, percent_of) : std::nullopt;
    return length ? std::abs(*length) : 0;
}

struct Inherited {
    std::optional<double> dashes_per_unit;
    std::array<std::optional<std::string>, 3> markers;  // start, mid, end
    double miter_limit = default_miter_limit;
    bool fills = true;
    bool strokes = false;
    double stroke_width = 1;
    bool fill_faded = false;
    bool fill_repeats = false;
    bool stroke_faded = false;
    bool stroke_repeats = false;
    double font_size = default_font_size;
};

// Work, and what the element paints in its own user units: areas grow with the square of the
// scale it is drawn at, edges with the scale.
struct Subtotal {
    double work = 0;
    double length = 0;
    double vertices = 0;
    double painted_area = 0;
    double composited_area = 0;
    double edges = 0;
};

// What the picture's style sheets may give any element: a reader matches their rules, the count
// takes each as given to every element.
struct SheetValues {
    std::optional<double> dashes_per_unit;
    std::vector<std::string> markers;
    double miter_limit = default_miter_limit;
    bool strokes = false;
    double stroke_width = 0;
    bool composited_paint = false;
    double font_size = 0;
};

// The factor a transform list ("translate(4) scale(2 3)") stretches lengths by at most: the
// product of each step's largest stretch.
double transform_stretch(std::string_view text) {
    double stretch = 1;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t open = text.find('(', at);
        const std::size_t close = open == std::string_view::npos ? open : text.find(')', open);
        if (close == std::string_view::npos) break;
        std::string_view name = quirevane::common::trim_html_space(text.substr(at, open - at));
        while (name.starts_with(',')) name = quirevane::common::trim_html_space(name.substr(1));
        std::vector<double> numbers;
        const std::string_view arguments = text.substr(open + 1, close - open - 1);
        std::size_t from = 0;
        while (from < arguments.size()) {
            while (from < arguments.size() &&
                   (quirevane::common::is_html_space(arguments[from]) || arguments[from] == ','))
                ++from;
            std::size_t to = from;
            while (to < arguments.size() && !quirevane::common::is_html_space(arguments[to]) &&
                   arguments[to] != ',')
                ++to;
            if (to > from) {
                if (const auto number = css_length(arguments.substr(from, to - from), 0))
                    numbers.push_back(*number);
            }
            from = to;
        }
        std::array<double, 4> m = {1, 0, 0, 1};  // a b c d
        const auto at_or = [&](std::size_t i, double fallback) {
            return i < numbers.size() ? numbers[i] : fallback;
        };
        if (name == "matrix") m = {at_or(0, 1), at_or(1, 0), at_or(2, 0), at_or(3, 1)};
        if (name == "scale") m = {at_or(0, 1), 0, 0, at_or(1, at_or(0, 1))};
        if (name == "skewx") m = {1, 0, std::tan(at_or(0, 0) * std::numbers::pi / 180), 1};
        if (name == "skewy") m = {1, std::tan(at_or(0, 0) * std::numbers::pi / 180), 0, 1};
        const double sum = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3];
        const double determinant = m[0] * m[3] - m[1] * m[2];
        stretch *= std::sqrt((sum + std::sqrt(std::max(0.0, sum * sum - 4 * determinant * determinant))) / 2);
        at = close + 1;
    }
    return std::isfinite(stretch) ? stretch : std::numeric_limits<double>::max();
}

// The width and height of a viewBox ("min-x min-y width height", blanks or commas between).
std::optional<PictureSize> view_box_size(std::string_view text) {
    std::array<double, 4> numbers{};
    std::size_t count = 0;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (count < numbers.size()) {
        while (at < end && (*at == ' ' || *at == ',' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
        const auto [next, error] = std::from_chars(at, end, numbers[count]);
        if (error != std::errc()) return std::nullopt;
        at = next;
        ++count;
    }
    if (!(numbers[2] > 0) || !(numbers[3] > 0)) return std::nullopt;
    return PictureSize{numbers[2], numbers[3]};
}

class CostCounter {
public:
    // `user_size` is the picture's own user space (its viewBox, else its size), shown at
    // `shown_size`; `device_scale` is the device pixels one user unit covers there.
    CostCounter(const xmlNode* root, PictureSize own_size, PictureSize user_size, PictureSize shown_size,
                double device_scale)
        : root_(root), own_size_(own_size), size_(user_size), device_scale_(device_scale) {
        diagonal_ = std::hypot(size_.width, size_.height) / std::numbers::sqrt2;
        device_area_ =
            shown_size.width * shown_size.height * device_pixels_per_css_pixel * device_pixels_per_css_pixel;
        small_ = shown_size.width * shown_size.height <= small_picture_area;
    }

    SvgDrawingCost count() {
        if (auto off = off_the_drawing_list(root_)) off_the_list(*off);
        if (!reason_) read_every_element();
        if (!reason_) read_sheet();
        if (!reason_) count_paint_server_chains();
        if (!reason_) count_drawn(root_);
        if (!reason_) {
            total_ += layers_ * device_area_ / pixels_per_layer_unit;
            total_ += static_cast<double>(font_sizes_.size()) * font_size_work;
            const double device_area = device_scale_ * device_scale_;
            total_ += painted_.painted_area * device_area / pixels_per_paint_unit +
                      painted_.composited_area * device_area / pixels_per_layer_unit +
                      painted_.edges * device_scale_ / edge_pixels_per_unit;
        }
        if (!reason_ && !(total_ < svg_drawing_budget))
            reason_ = fmt::format("a drawing cost of {:.0f} units, over the budget of {:.0f}", total_,
                                  svg_drawing_budget);
        return {total_, reason_, own_size_};
    }

private:
    void unbounded(std::string why) {
        if (!reason_) reason_ = std::move(why);
    }

    void off_the_list(const std::string& what) {
        unbounded(fmt::format("{}, off the list of what its drawing count models", what));
    }

    // A filter, mask, pattern or clipped clip path: a layer of a small picture, else unbounded.
    // `share` is the layer's area as a share of the picture's.
    void area_effect(const std::string& what, double weight = 1, double share = 1) {
        if (small_)
            layers_ += weight * share;
        else
            unbounded(what);
    }

    // A filter's region as a share of the picture's area: its width and height, in the picture's
    // user units or (by default) as parts of the box of what it filters, which is the picture's.
    double filter_region_share(const xmlNode* filter) const {
        if (!filter || lowered_name(filter) != "filter") return 1;
        const bool user_units = attribute_value(filter, "filterunits") == "userspaceonuse";
        const auto side = [&](std::string_view name, double picture_side) {
            const auto value = attribute_value(filter, name);
            const auto length = value ? css_length(*value, user_units ? picture_side : 1) : std::nullopt;
            const double read = length ? std::abs(*length) : 1.2 * (user_units ? picture_side : 1);
            return user_units ? read / std::max(picture_side, 1e-9) : read;
        };
        return side("width", size_.width) * side("height", size_.height);
    }

    void read_style_text(std::string_view style) {
        const std::string text = style_without_comments(style);
        if (text.find('\\') != std::string::npos) unbounded("a CSS escape in its style");
        if (text.find("animation") != std::string::npos || text.find("@keyframes") != std::string::npos)
            unbounded("a CSS animation");
        for (std::string_view word : {"filter", "mask"}) {
            if (text.find(word) != std::string::npos)
                area_effect("the " + std::string(word) + " property in its style");
        }
    }

    // Once over every element: the ids, the style sheets, and what needs no drawing to be found.
    // Whether the element sets an inherited property whose work the count follows.
    static bool sets_followed_property(const xmlNode* node) {
        for (std::string_view property : {"stroke-dasharray", "stroke-miterlimit", "marker", "marker-start",
                                          "marker-mid", "marker-end"}) {
            if (own_value(node, property)) return true;
        }
        return false;
    }

    void read_every_element() {
        std::size_t clip_depth = 0;
        // Ancestors that set a followed property, for content that inherits from where it stands.
        std::vector<const xmlNode*> setting;
        for (const xmlNode* node = root_; node;) {
            total_ += parsed_element_work;
            const std::string name = lowered_name(node);
            if (!setting.empty() &&
                (name == "marker" || name == "pattern" || name == "clippath" || name == "mask"))
                off_the_list(fmt::format("a <{}> that inherits from its ancestors", xml_view(node->name)));
            if (sets_followed_property(node)) setting.push_back(node);
            if (const XmlText id(xmlGetNoNsProp(node, BAD_CAST "id")); id && *id.get())
                by_id_.try_emplace(quirevane::common::lower_ascii(xml_view(id.get())), node);
            if (is_animation(name)) unbounded("an animation (a book shows it as a still)");
            if (name == "style") sheet_ += xml_text_of(node) + "\n";
            if (name == "clippath") has_clip_path_ = true;
            if (is_one_of(groups, name)) ++groups_;
            read_element_effects(node, name, clip_depth > 0 || name == "clippath");
            if (reason_) return;
            const xmlNode* child = first_xml_element(node->children);
            if (child) {
                if (name == "clippath") ++clip_depth;
                node = child;
                continue;
            }
            if (!setting.empty() && setting.back() == node) setting.pop_back();
            while (node != root_ && !first_xml_element(node->next)) {
                node = node->parent;
                if (lowered_name(node) == "clippath") --clip_depth;
                if (!setting.empty() && setting.back() == node) setting.pop_back();
            }
            node = node == root_ ? nullptr : first_xml_element(node->next);
        }
    }

    void read_element_effects(const xmlNode* node, const std::string& name, bool inside_clip_path) {
        if (name == "filter" || name == "mask" || name == "pattern")
            area_effect("a <" + std::string(xml_view(node->name)) + "> element");
        if (name.starts_with("fe"))
            area_effect("a <" + std::string(xml_view(node->name)) + "> element", primitive_weight(node, name),
                        filter_region_share(node->parent));
        if (name == "style") read_style_text(xml_text_of(node));
        if (const auto style = attribute_value(node, "style")) read_style_text(*style);
        for (std::string_view property : {"filter", "mask"}) {
            if (attribute_value(node, property)) area_effect("the " + std::string(property) + " attribute");
        }
        if (inside_clip_path && (name == "use" || own_value(node, "clip-path")))
            area_effect("a clip path that is clipped");
        if (is_one_of(groups, name) && drawn_in_own_layer(node)) layers_ += 1;
    }

    // Whether the element's own opacity or blend mode has it drawn into a layer of its own.
    static bool drawn_in_own_layer(const xmlNode* node) {
        const auto opacity = own_value(node, "opacity");
        const auto blend = own_value(node, "mix-blend-mode");
        return makes_layer(
            opacity ? std::vector<std::string_view>{*opacity} : std::vector<std::string_view>{},
            blend ? std::vector<std::string_view>{*blend} : std::vector<std::string_view>{});
    }

    // Whether a group drawn with these opacities and blend modes is drawn into a layer of its own.
    static bool makes_layer(const std::vector<std::string_view>& opacities,
                            const std::vector<std::string_view>& blend_modes) {
        for (std::string_view opacity : opacities) {
            const auto value = css_length(opacity, 1);
            if (!value || *value < 1) return true;
        }
        return std::ranges::any_of(blend_modes, [](std::string_view mode) { return mode != "normal"; });
    }

    // How many times over a filter primitive goes over the pixels it covers.
    static double primitive_weight(const xmlNode* node, std::string_view name) {
        const auto number = [&](std::string_view attribute, double fallback) {
            const auto value = attribute_value(node, attribute);
            const auto read =
                value ? css_length(value->substr(0, value->find_first_of(" ,")), 1) : std::nullopt;
            return read ? std::max(1.0, std::abs(*read)) : fallback;
        };
        if (name == "feturbulence") return number("numoctaves", 1);
        if (name == "feconvolvematrix") return number("order", 3) * number("order", 3);
        if (name == "femorphology") return 2 * number("radius", 1) + 1;
        return 1;
    }

    void read_sheet() {
        if (sheet_.empty()) return;
        const std::string text = style_without_comments(sheet_);
        if (has_clip_path_ && text.find("clip-path") != std::string::npos)
            area_effect("a clip path that is clipped");
        if (makes_layer(declared_values(text, "opacity"), declared_values(text, "mix-blend-mode")))
            layers_ += static_cast<double>(groups_);
        for (std::string_view value : declared_values(text, "stroke-dasharray")) {
            auto dashes = dashes_per_unit(value, diagonal_);
            if (!dashes) return unbounded(dashes.error());
            if (*dashes)
                sheet_values_.dashes_per_unit = std::max(sheet_values_.dashes_per_unit.value_or(0), **dashes);
        }
        for (std::string_view property : {"marker", "marker-start", "marker-mid", "marker-end"}) {
            for (std::string_view value : declared_values(text, property)) {
                if (auto id = url_fragment(value)) sheet_values_.markers.push_back(std::move(*id));
            }
        }
        for (std::string_view value : declared_values(text, "stroke-miterlimit")) {
            if (auto limit = css_length(value, 1))
                sheet_values_.miter_limit = std::max(sheet_values_.miter_limit, *limit);
        }
        for (std::string_view value : declared_values(text, "stroke"))
            sheet_values_.strokes = sheet_values_.strokes || value != "none";
        for (std::string_view value : declared_values(text, "stroke-width")) {
            if (auto width = css_length(value, diagonal_))
                sheet_values_.stroke_width = std::max(sheet_values_.stroke_width, std::abs(*width));
        }
        for (std::string_view property : {"opacity", "fill-opacity", "stroke-opacity"}) {
            if (makes_layer(declared_values(text, property), {})) sheet_values_.composited_paint = true;
        }
        if (makes_layer({}, declared_values(text, "mix-blend-mode"))) sheet_values_.composited_paint = true;
        for (std::string_view property : {"fill", "stroke"}) {
            for (std::string_view value : declared_values(text, property))
                if (repeats(element_by_id(url_fragment(value)))) sheet_values_.composited_paint = true;
        }
        for (std::string_view value : declared_values(text, "font-size"))
            sheet_values_.font_size =
                std::max(sheet_values_.font_size, font_size_of(value, default_font_size));
        for (std::string_view value : declared_values(text, "font"))
            sheet_values_.font_size =
                std::max(sheet_values_.font_size, font_size_of(value, default_font_size));
    }

    // The size in pixels of a font-size value, or of the size in a font shorthand, under a font of
    // `inherited` pixels.
    static double font_size_of(std::string_view value, double inherited) {
        constexpr std::array<std::pair<std::string_view, double>, 9> keywords = {{{"xx-small", 9},
                                                                                  {"x-small", 10},
                                                                                  {"small", 13},
                                                                                  {"medium", 16},
                                                                                  {"large", 18},
                                                                                  {"x-large", 24},
                                                                                  {"xx-large", 32},
                                                                                  {"smaller", 0},
                                                                                  {"larger", 0}}};
        std::size_t at = 0;
        while (at < value.size()) {
            std::size_t end = at;
            while (end < value.size() && !quirevane::common::is_html_space(value[end]) && value[end] != '/')
                ++end;
            const std::string_view token = value.substr(at, end - at);
            for (const auto& [name, pixels] : keywords) {
                if (token != name) continue;
                if (name == "smaller") return inherited / 1.2;
                if (name == "larger") return inherited * 1.2;
                return pixels;
            }
            if (const auto number = css_length(token.substr(0, token.find_last_of("0123456789.") + 1), 1);
                number && !token.empty()) {
                const std::string_view unit = token.substr(token.find_last_of("0123456789.") + 1);
                if (unit == "em") return std::abs(*number) * inherited;
                if (unit == "ex") return std::abs(*number) * inherited / 2;
                if (unit == "%") return std::abs(*number) * inherited / 100;
                if (const auto pixels = css_length(token, inherited)) return std::abs(*pixels);
            }
            at = end;
            while (at < value.size() && (quirevane::common::is_html_space(value[at]) || value[at] == '/'))
                ++at;
        }
        return inherited;
    }

    // Whether a paint server, or one it takes its attributes from, repeats or reflects.
    bool repeats(const xmlNode* server) const {
        for (int step = 0; server && step < 64; ++step) {
            if (const auto spread = attribute_value(server, "spreadmethod")) return *spread != "pad";
            server = element_by_id(referred_id(server));
        }
        return false;
    }

    const xmlNode* element_by_id(const std::optional<std::string>& id) const {
        if (!id) return nullptr;
        const auto found = by_id_.find(*id);
        return found == by_id_.end() ? nullptr : found->second;
    }

    // A paint server names another to take its stops (or content) from: following the chain from
    // each one copies what every step holds, so a long chain costs the square of its length.
    void count_paint_server_chains() {
        std::unordered_map<const xmlNode*, std::pair<double, double>> followed;  // work, stops
        for (const auto& [id, server] : by_id_) {
            if (!is_one_of(paint_servers, lowered_name(server))) continue;
            std::vector<const xmlNode*> chain;
            std::unordered_set<const xmlNode*> in_chain;
            const xmlNode* step = server;
            while (step && is_one_of(paint_servers, lowered_name(step)) && !followed.contains(step) &&
                   in_chain.insert(step).second) {
                chain.push_back(step);
                step = element_by_id(referred_id(step));
            }
            std::pair<double, double> after =
                step && followed.contains(step) ? followed[step] : std::pair{0.0, 0.0};
            bool has_next = step && followed.contains(step);
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                double stops = 0;
                for (const xmlNode* child = first_xml_element((*it)->children); child;
                     child = first_xml_element(child->next))
                    stops += lowered_name(child) == "stop";
                const double work = has_next ? drawn_element_work + after.second + after.first : 0;
                after = {work, stops > 0 ? stops : after.second};
                followed[*it] = after;
                has_next = true;
            }
        }
        for (const auto& [server, counted] : followed) {
            double stops = 0;
            for (const xmlNode* child = first_xml_element(server->children); child;
                 child = first_xml_element(child->next))
                stops += lowered_name(child) == "stop";
            total_ += counted.first + stops * stop_work;
        }
    }

    // The element's own values of the inherited properties over those it inherits.
    Inherited inherited_by(const xmlNode* node, Inherited context) {
        if (const auto dash = own_value(node, "stroke-dasharray")) {
            auto dashes = dashes_per_unit(*dash, diagonal_);
            if (!dashes)
                unbounded(dashes.error());
            else
                context.dashes_per_unit = *dashes;
        }
        if (const auto all = own_value(node, "marker")) context.markers.fill(url_fragment(*all));
        constexpr std::array<std::string_view, 3> positions = {"marker-start", "marker-mid", "marker-end"};
        for (std::size_t i = 0; i < positions.size(); ++i) {
            if (const auto marker = own_value(node, positions[i])) context.markers[i] = url_fragment(*marker);
        }
        if (const auto miter = own_value(node, "stroke-miterlimit")) {
            if (auto limit = css_length(*miter, 1)) context.miter_limit = *limit;
        }
        if (const auto fill = own_value(node, "fill")) {
            context.fills = *fill != "none";
            context.fill_repeats = repeats(element_by_id(url_fragment(*fill)));
        }
        if (const auto stroke = own_value(node, "stroke")) {
            context.strokes = *stroke != "none";
            context.stroke_repeats = repeats(element_by_id(url_fragment(*stroke)));
        }
        if (const auto width = own_value(node, "stroke-width")) {
            if (auto read = css_length(*width, diagonal_)) context.stroke_width = std::abs(*read);
        }
        if (const auto opacity = own_value(node, "fill-opacity"))
            context.fill_faded = makes_layer({*opacity}, {});
        if (const auto opacity = own_value(node, "stroke-opacity"))
            context.stroke_faded = makes_layer({*opacity}, {});
        if (const auto size = own_value(node, "font-size"))
            context.font_size = font_size_of(*size, context.font_size);
        if (const auto font = own_value(node, "font"))
            context.font_size = font_size_of(*font, context.font_size);
        return context;
    }

    ShapeMeasure measured_shape(const xmlNode* node, std::string_view name) const {
        const double w = size_.width;
        const double h = size_.height;
        if (name == "path") return measured_path(path_data_of(node));
        if (name == "polyline" || name == "polygon")
            return measured_points(attribute_value(node, "points").value_or(""), name == "polygon");
        if (name == "line") {
            const double dx = shape_length(node, "x2", w) - shape_length(node, "x1", w);
            const double dy = shape_length(node, "y2", h) - shape_length(node, "y1", h);
            return {2, 2, std::hypot(dx, dy), std::abs(dx), std::abs(dy)};
        }
        if (name == "rect") {
            const double width = shape_length(node, "width", w);
            const double height = shape_length(node, "height", h);
            return {8, 4, 2 * (width + height), width, height};
        }
        if (name == "circle") {
            const double radius = shape_length(node, "r", diagonal_);
            return {12, 4, 2 * std::numbers::pi * radius, 2 * radius, 2 * radius};
        }
        const double rx = shape_length(node, "rx", w);
        const double ry = shape_length(node, "ry", h);
        return {12, 4, 2 * std::numbers::pi * std::max(rx, ry), 2 * rx, 2 * ry};
    }

    // The vertices of a path's data, measured once however many texts run along it.
    double path_vertices(const xmlNode* path) {
        const auto [known, added] = path_vertices_.try_emplace(path, 0);
        if (added) known->second = measured_path(path_data_of(path)).vertices;
        return known->second;
    }

    struct Pending {
        const xmlNode* node;
        double times;
        Inherited context;
        bool is_child;
        // The scale it is drawn at in the user units of what draws it.
        double scale = 1;
    };

    struct Frame {
        const xmlNode* node;
        Subtotal subtotal;
        std::vector<Pending> pending;
        std::size_t next = 0;
        double times;
        bool is_child;
        double scale;
        // How far its own transform stretches what it draws.
        double stretch = 1;
    };

    // The scale a viewport with a viewBox (a <symbol> or an inner <svg>) draws its content at,
    // sized by `sized_by` (the viewport itself, or the <use> that shows it), else by the picture.
    double viewport_scale(const xmlNode* viewport, const xmlNode* sized_by) const {
        const auto box_text = attribute_value(viewport, "viewbox");
        const auto box = box_text ? view_box_size(*box_text) : std::nullopt;
        if (!box) return 1;
        const auto side = [&](std::string_view name, double whole) {
            const double length = shape_length(sized_by, name, whole);
            return length > 0 ? length : whole;
        };
        return std::max(side("width", size_.width) / box->width, side("height", size_.height) / box->height);
    }

    // The scale a marker draws its content at on a stroke of `stroke_width`.
    double marker_scale(const xmlNode* marker, double stroke_width) const {
        double scale = attribute_value(marker, "markerunits") == "userspaceonuse" ? 1 : stroke_width;
        const auto box_text = attribute_value(marker, "viewbox");
        if (const auto box = box_text ? view_box_size(*box_text) : std::nullopt) {
            const double width = shape_length(marker, "markerwidth", size_.width);
            const double height = shape_length(marker, "markerheight", size_.height);
            scale *= std::max((attribute_value(marker, "markerwidth") ? width : 3) / box->width,
                              (attribute_value(marker, "markerheight") ? height : 3) / box->height);
        }
        return scale;
    }

    // A marker drawn on `positions` vertices: each a drawn element with the marker's content.
    void mark(Frame& frame, const xmlNode* marker, double positions, double stroke_width) const {
        if (!marker || lowered_name(marker) != "marker") return;
        frame.subtotal.work += drawn_element_work * positions;
        frame.pending.push_back({marker, positions, {}, false, marker_scale(marker, stroke_width)});
    }

    void paint(Subtotal& own, double area, bool composited) const {
        if (composited || sheet_values_.composited_paint)
            own.composited_area += area;
        else
            own.painted_area += area;
    }

    // An embedded picture: its shown area scaled into place, and the pixels it decodes into.
    void count_image(const xmlNode* node, Subtotal& own) const {
        own.composited_area +=
            shape_length(node, "width", size_.width) * shape_length(node, "height", size_.height);
        for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
            if (xml_view(attribute->name) != "href") continue;
            const auto data = decode_data_url(xml_text_of(attribute));
            const auto pixels = data ? declared_pixel_size(data->bytes) : std::nullopt;
            if (pixels) own.work += static_cast<double>(pixels->pixels()) / decoded_pixels_per_unit;
        }
    }

    // What drawing the element once costs without its children and references, and the
    // children and references to count with it.
    Frame started(const Pending& asked) {
        const xmlNode* node = asked.node;
        const std::string name = lowered_name(node);
        const Inherited context = inherited_by(node, asked.context);
        Frame frame{node, {drawn_element_work}, {}, 0, asked.times, asked.is_child, asked.scale};
        if (const auto transform = attribute_value(node, "transform"))
            frame.stretch = transform_stretch(*transform);
        if (name == "svg" && node != root_) frame.stretch *= viewport_scale(node, node);
        Subtotal& own = frame.subtotal;
        const double stroke_width = std::max(context.stroke_width, sheet_values_.stroke_width);
        const bool strokes = context.strokes || sheet_values_.strokes;
        if (is_one_of(shapes, name)) {
            const ShapeMeasure shape = measured_shape(node, name);
            own.work += point_work * shape.points;
            own.length = shape.length;
            own.vertices = shape.vertices;
            const double dashes =
                std::max(context.dashes_per_unit.value_or(0), sheet_values_.dashes_per_unit.value_or(0));
            own.work += dash_work * shape.length * dashes;
            const double miter = std::max(context.miter_limit, sheet_values_.miter_limit);
            // A sharp join's spike grows with the miter limit until the picture clips it.
            if (miter > far_miter_limit)
                own.work += shape.vertices * std::min(miter, diagonal_) / default_miter_limit;
            if (context.fills)
                paint(own, shape.width * shape.height, context.fill_faded || context.fill_repeats);
            if (strokes)
                paint(own, stroke_width * shape.length, context.stroke_faded || context.stroke_repeats);
            if (context.fills || strokes) own.edges += shape.length;
            if (is_one_of(marked_shapes, name)) {
                const std::array<double, 3> positions = {1, std::max(0.0, shape.vertices - 2), 1};
                for (std::size_t i = 0; i < positions.size(); ++i)
                    mark(frame, element_by_id(context.markers[i]), positions[i], stroke_width);
                for (const std::string& id : sheet_values_.markers)
                    mark(frame, element_by_id(id), shape.vertices, stroke_width);
            }
        }
        if (name == "text" || name == "tspan" || name == "textpath") {
            const double glyphs = glyphs_of(node);
            own.work += glyph_work * glyphs;
            if (glyphs > 0) {
                const double size = std::max(context.font_size, sheet_values_.font_size);
                font_sizes_.insert(size);
                paint(own, glyphs * size * size, context.fill_faded || context.fill_repeats);
            }
            // Each glyph on a path is placed by a walk along the path's segments.
            if (name == "textpath") {
                if (const xmlNode* path = element_by_id(referred_id(node)))
                    own.work += glyphs * path_vertices(path);
            }
        }
        if (name == "image") count_image(node, own);
        // A shape, a text or a picture faded or blended as a whole is painted again from a layer of
        // its own.
        if (!is_one_of(groups, name) && drawn_in_own_layer(node))
            own.composited_area += own.painted_area + own.composited_area;
        if (const auto clip = own_value(node, "clip-path")) {
            if (const xmlNode* clip_path = element_by_id(url_fragment(*clip)))
                frame.pending.push_back({clip_path, 1, {}, false});
        }
        if (small_) {
            if (const auto mask = own_value(node, "mask")) {
                if (const xmlNode* masking = element_by_id(url_fragment(*mask)))
                    frame.pending.push_back({masking, 1, {}, false});
            }
            for (std::string_view paint : {"fill", "stroke"}) {
                const auto value = own_value(node, paint);
                const xmlNode* server = value ? element_by_id(url_fragment(*value)) : nullptr;
                if (server && lowered_name(server) == "pattern")
                    frame.pending.push_back({server, device_area_, {}, false});
            }
        }
        if (name == "use" || name == "feimage") {
            if (const xmlNode* shown = element_by_id(referred_id(node))) {
                const bool viewport = lowered_name(shown) == "symbol" || lowered_name(shown) == "svg";
                frame.pending.push_back({shown, 1, name == "use" ? context : Inherited{}, true,
                                         viewport ? viewport_scale(shown, node) : 1});
            }
        }
        for (const xmlNode* child = first_xml_element(node->children); child;
             child = first_xml_element(child->next)) {
            if (!is_one_of(referred_only, lowered_name(child)))
                frame.pending.push_back({child, 1, context, true});
        }
        return frame;
    }

    // Counts what drawing the element costs, with its children and all it refers to; each
    // element's cost is counted once and then multiplied where it is used again, so the count
    // is linear in the picture (cycles, which a reader breaks, add nothing).
    void count_drawn(const xmlNode* root) {
        std::unordered_map<const xmlNode*, std::optional<Subtotal>> counted;  // nothing while counted
        std::vector<Frame> stack;
        counted.emplace(root, std::nullopt);
        stack.push_back(started({root, 1, {}, true}));
        while (!stack.empty() && !reason_) {
            Frame& top = stack.back();
            if (top.next < top.pending.size()) {
                const Pending next = top.pending[top.next++];
                const auto known = counted.find(next.node);
                if (known == counted.end()) {
                    counted.emplace(next.node, std::nullopt);
                    stack.push_back(started(next));
                } else if (known->second) {
                    add(top.subtotal, *known->second, next.times, next.scale, next.is_child);
                }
                continue;
            }
            Frame done = std::move(top);
            stack.pop_back();
            done.subtotal.painted_area *= done.stretch * done.stretch;
            done.subtotal.composited_area *= done.stretch * done.stretch;
            done.subtotal.edges *= done.stretch;
            counted[done.node] = done.subtotal;
            if (stack.empty()) {
                total_ += done.subtotal.work;
                painted_ = done.subtotal;
            } else {
                add(stack.back().subtotal, done.subtotal, done.times, done.scale, done.is_child);
            }
        }
    }

    static void add(Subtotal& to, const Subtotal& part, double times, double scale, bool is_child) {
        to.work += part.work * times;
        to.painted_area += part.painted_area * times * scale * scale;
        to.composited_area += part.composited_area * times * scale * scale;
        to.edges += part.edges * times * scale;
        if (!is_child) return;
        to.length += part.length;
        to.vertices += part.vertices;
    }

    const xmlNode* root_;
    PictureSize own_size_;
    PictureSize size_;
    double device_scale_;
    double diagonal_ = 0;
    double device_area_ = 0;
    bool small_ = false;
    std::unordered_map<std::string, const xmlNode*> by_id_;
    std::unordered_map<const xmlNode*, double> path_vertices_;
    std::string sheet_;
    SheetValues sheet_values_;
    bool has_clip_path_ = false;
    std::size_t groups_ = 0;
    double layers_ = 0;
    std::unordered_set<double> font_sizes_;
    Subtotal painted_;
    double total_ = 0;
    std::optional<std::string> reason_;
};

// The root's width or height (its style's, else its attribute) in CSS pixels when positive;
// nothing for a percentage or anything else. With `absolute_only`, nothing for a length in font
// units of a root that sets its own font size: the count reads them in the initial one.
std::optional<double> length_attribute(const xmlNode* element, std::string_view name,
                                       bool absolute_only = false) {
    const auto value = own_value(element, name);
    if (!value) return std::nullopt;
    const std::string_view text = quirevane::common::trim_html_space(*value);
    if (text.find('%') != std::string_view::npos) return std::nullopt;
    const bool own_font_size = own_value(element, "font-size") || own_value(element, "font");
    if (absolute_only && own_font_size && (text.ends_with("em") || text.ends_with("ex"))) return std::nullopt;
    const auto length = css_length(text, 0);
    return length && *length > 0 ? length : std::nullopt;
}

std::optional<PictureSize> root_view_box(const xmlNode* root) {
    const XmlText view_box_text(xmlGetNoNsProp(root, BAD_CAST "viewBox"));
    return view_box_text ? view_box_size(xml_view(view_box_text.get())) : std::nullopt;
}

PictureSize own_size(const xmlNode* root) {
    const std::optional<double> width = length_attribute(root, "width");
    const std::optional<double> height = length_attribute(root, "height");
    const std::optional<PictureSize> view_box = root_view_box(root);
    if (width && height) return {*width, *height};
    if (view_box) {
        if (width) return {*width, *width * view_box->height / view_box->width};
        if (height) return {*height * view_box->width / view_box->height, *height};
        return *view_box;
    }
    return {width.value_or(300), height.value_or(150)};
}

// The size a reader shows the picture at: its width and height in absolute units; one of them
// with the other in the viewBox's proportions; else as wide as the page (and as high as the
// viewBox's proportions make it, or 150 pixels).
PictureSize shown_size(const xmlNode* root) {
    const std::optional<double> width = length_attribute(root, "width", true);
    const std::optional<double> height = length_attribute(root, "height", true);
    const std::optional<PictureSize> view_box = root_view_box(root);
    if (width && height) return {*width, *height};
    if (view_box && height && !width) return {*height * view_box->width / view_box->height, *height};
    const double shown_width = width.value_or(page_width);
    return {shown_width, view_box ? shown_width * view_box->height / view_box->width : height.value_or(150)};
}

}  // namespace

std::expected<SvgDrawingCost, std::string> svg_drawing_cost(std::string_view sanitised_svg) {
    if (sanitised_svg.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::unexpected(std::string("SVG picture is too large"));
    refuse_external_xml_loads();
    constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    const XmlDocument document(xmlReadMemory(sanitised_svg.data(), static_cast<int>(sanitised_svg.size()),
                                             nullptr, nullptr, options));
    const xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    if (!root) return std::unexpected(std::string("SVG picture is not a well-formed SVG document"));
    const PictureSize shown = shown_size(root);
    const std::optional<PictureSize> view_box = root_view_box(root);
    const PictureSize user = view_box.value_or(own_size(root));
    // A viewBox is stretched to the shown size; without one, a user unit is a CSS pixel.
    const double scale =
        view_box ? std::max(shown.width / view_box->width, shown.height / view_box->height) : 1;
    return CostCounter(root, own_size(root), user, shown, scale * device_pixels_per_css_pixel).count();
}

}  // namespace converter_core
