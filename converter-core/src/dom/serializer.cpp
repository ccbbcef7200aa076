/*
 * Turns a tree into HTML or XHTML text, either with the given node or with its children alone. The
 * four public functions differ in two flags passed to serialize, which runs one Writer and takes
 * its string. The Writer steps through the tree without recursion, calling open before a node's
 * children and close after them. Both ask the same helpers whether a node has tags, is void or is
 * empty, and those answers must agree or the tags would not balance.
 */
#include "engine/dom/serializer.hpp"

#include <algorithm>
#include <array>

#include "common/utf8_text.hpp"

namespace converter_core::dom {
namespace {

// HTML elements that have no end tag; is_void applies the list to the HTML namespace alone, so an
// SVG element with one of these names is written like other SVG.
constexpr std::array<std::string_view, 18> kVoidElements = {
    "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr",
    "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};

// The HTML parser does not decode character references inside these, so their text is written as
// it is in HTML. An XML parser does decode them, so XHTML output escapes it.
constexpr std::array<std::string_view, 7> kRawTextElements = {"style",   "script",   "xmp",      "iframe",
                                                              "noembed", "noframes", "plaintext"};

constexpr std::string_view kXhtmlNamespace = "http://www.w3.org/1999/xhtml";
constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kMathMlNamespace = "http://www.w3.org/1998/Math/MathML";
constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";
constexpr std::string_view kEpubNamespace = "http://www.idpf.org/2007/ops";

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_void(const Node& node) {
    return node.name_space() == Namespace::Html && is_one_of(kVoidElements, node.tag());
}

// XML 1.0 name characters (without ':', which only namespace prefixes use here).
bool is_xml_name_start(UChar32 c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool is_xml_name_char(UChar32 c) {
    return is_xml_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// A name XML can hold without a namespace prefix.
bool is_plain_xml_name(std::string_view name) {
    // The first character has a narrower set than the rest: "data-x" passes, while "1a" and "-a"
    // fail on their first character. The empty name fails before the loop, and "a:b" fails because
    // neither set has a colon.
    bool first = true;
    bool valid = !name.empty();
    quirevane::common::for_each_code_point(name, [&](UChar32 c, std::string_view) {
        valid = valid && (first ? is_xml_name_start(c) : is_xml_name_char(c));
        first = false;
    });
    return valid;
}

bool is_writable_xml_attribute(std::string_view name) {
    // Namespace declarations are written by the serialiser itself.
    if (name == "xmlns" || name.starts_with("xmlns:")) return false;
    // The number is the length of the prefix, so "xlink:href" is judged by "href" alone. A name
    // with some other prefix, such as "v-on:click", reaches the last line and is refused for its
    // colon.
    if (name.starts_with("xlink:")) return is_plain_xml_name(name.substr(6));
    if (name.starts_with("xml:")) return is_plain_xml_name(name.substr(4));
    if (name.starts_with("epub:")) return is_plain_xml_name(name.substr(5));
    return is_plain_xml_name(name);
}

// Characters XML 1.0 does not allow: C0 controls other than tab, line feed and carriage
// return, and U+FFFE / U+FFFF. Returns the length of the forbidden sequence at `i`, or 0.
std::size_t forbidden_xml_length(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return 1;
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF in UTF-8. The length test keeps the reads inside
    // the text when it ends in the middle of a sequence.
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) == 0xBE ||
         static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
        return 3;
    }
    return 0;
}

// A byte no escaping rule looks at: not markup, not a control character, not the first byte of
// a no-break space (written as a reference in HTML) nor of U+FFFE and U+FFFF (dropped in XHTML).
constexpr bool is_plain_byte(unsigned char c) {
    // Bytes from 0x80 up are plain except for the two lead bytes named, so most non-ASCII text is
    // copied in runs. A new special case in write_escaped needs its first byte excluded here, or
    // the run would pass over it.
    return c >= 0x20 && c != '&' && c != '"' && c != '<' && c != '>' && c != 0xC2 && c != 0xEF;
}

// Collects the output of one serialisation. take moves the string out, so it comes last.
class Writer {
public:
    explicit Writer(bool xhtml) : xhtml_(xhtml) {}

    std::string take() { return std::move(out_); }

    void write_node_and_children(const Node& node) {
        open(node);
        if (descends(node)) write_children(node);
        close(node);
    }

    // Writes everything below `scope` but not the tags of `scope`. It keeps its place through the
    // parent and sibling links, so deep nesting does not use up the call stack.
    void write_children(const Node& scope) {
        const Node* node = scope.first_child();
        while (node) {
            open(*node);
            if (descends(*node)) {
                node = node->first_child();
                // The element stays open here; its end tag is written by the climb below, once its
                // last descendant is done.
                continue;
            }
            close(*node);
            // After a node is closed, moves to its next sibling or else climbs, closing each
            // parent it leaves. For a p holding a b with a text, the text has no sibling, so b is
            // closed, then p, and then p's sibling is looked for.
            for (;;) {
                if (node->next_sibling()) {
                    node = node->next_sibling();
                    break;
                }
                node = node->parent();
                // Tested before close, so that the end tag of `scope` is left to the caller.
                if (node == &scope || !node) {
                    node = nullptr;
                    break;
                }
                close(*node);
            }
        }
    }

private:
    // Children of a void element are left out, since there is no end tag to put after them.
    bool descends(const Node& node) const {
        return node.is_element() && node.has_children() && !is_void(node);
    }

    // In XHTML an element whose name XML cannot hold loses both its tags, but its children are
    // still written in its place. Start and end tag both ask here, so neither appears without the
    // other.
    bool writes_tags(const Node& node) const { return !xhtml_ || is_plain_xml_name(node.tag()); }

    // Writes what comes before a node's children.
    void open(const Node& node) {
        switch (node.kind()) {
            case NodeKind::Document:
                break;
            case NodeKind::Doctype:
                // XHTML output leaves the doctype out.
                if (!xhtml_) {
                    out_ += "<!DOCTYPE ";
                    out_ += node.tag();
                    out_ += '>';
                }
                break;
            case NodeKind::Comment:
                write_comment(node.data());
                break;
            case NodeKind::Text:
                write_text(node);
                break;
            case NodeKind::Element:
                write_start_tag(node);
                break;
        }
    }

    void close(const Node& node) {
        if (!node.is_element() || !writes_tags(node)) return;
        if (is_void(node)) return;
        // Must match the "/>" case in write_start_tag, which has already closed the element. An
        // empty HTML element such as a div still gets a separate end tag, because an HTML parser
        // reads "<div/>" as a start tag.
        if (xhtml_ && !node.has_children() && node.name_space() != Namespace::Html) return;
        out_ += "</";
        out_ += node.tag();
        out_ += '>';
    }

    void write_start_tag(const Node& node) {
        if (!writes_tags(node)) return;
        out_ += '<';
        out_ += node.tag();
        if (xhtml_) write_namespace_declarations(node);
        for (const auto& attribute : node.attributes()) {
            // One attribute with a name such as "@click" would make the whole XML text ill-formed,
            // so it is dropped and the rest of the element is kept.
            if (xhtml_ && !is_writable_xml_attribute(attribute.name)) continue;
            out_ += ' ';
            out_ += attribute.name;
            out_ += "=\"";
            write_escaped(attribute.value, true);
            out_ += '"';
        }
        // Attribute order has no meaning in XML, so the declaration may follow the epub:
        // attributes that use it.
        if (xhtml_ && has_epub_attribute(node)) {
            out_ += " xmlns:epub=\"";
            out_ += kEpubNamespace;
            out_ += '"';
        }
        if (xhtml_ && is_void(node)) {
            out_ += " />";
        } else if (xhtml_ && !node.has_children() && node.name_space() != Namespace::Html) {
            out_ += "/>";
        } else {
            out_ += '>';
            // XML parsers keep the first line feed, so just HTML needs the extra one. A pre with
            // the text "\nfoo" is written with two line feeds, and parsing gives "\nfoo" back.
            if (!xhtml_ && starts_with_line_feed_the_parser_drops(node)) out_ += '\n';
        }
    }

    // The parser drops one line feed right after these start tags, so text that starts with one
    // is written after one more.
    static bool starts_with_line_feed_the_parser_drops(const Node& element) {
        if (element.name_space() != Namespace::Html) return false;
        const std::string& tag = element.tag();
        if (tag != "pre" && tag != "listing" && tag != "textarea") return false;
        const Node* first = element.first_child();
        return first && first->is_text() && first->data().starts_with('\n');
    }

    // Writes xmlns where the namespace changes: on an svg inside HTML, on HTML inside a
    // foreignObject, and on html itself. Elements in the same namespace as their parent inherit
    // it.
    void write_namespace_declarations(const Node& node) {
        const Node* parent = node.parent();
        const bool parent_in_same_namespace =
            parent && parent->is_element() && parent->name_space() == node.name_space();
        const bool is_root_html = node.name_space() == Namespace::Html && node.tag() == "html";
        if (parent_in_same_namespace && !is_root_html) return;
        // An HTML element at the top of a fragment, or one that is detached, gets no declaration
        // and takes the namespace of the place its text is put into.
        if (node.name_space() == Namespace::Html && !is_root_html && !(parent && parent->is_element()))
            return;
        std::string_view uri = node.name_space() == Namespace::Svg      ? kSvgNamespace
                               : node.name_space() == Namespace::MathMl ? kMathMlNamespace
                                                                        : kXhtmlNamespace;
        out_ += " xmlns=\"";
        out_ += uri;
        out_ += '"';
        // Declared once on the outermost SVG or MathML element, which covers the attributes found
        // below it, so uses_xlink has to search the whole subtree.
        if (node.name_space() != Namespace::Html && uses_xlink(node)) {
            out_ += " xmlns:xlink=\"";
            out_ += kXlinkNamespace;
            out_ += '"';
        }
    }

    // EPUB's own attributes (epub:type) are declared on the element that carries them.
    static bool has_epub_attribute(const Node& node) {
        return std::any_of(node.attributes().begin(), node.attributes().end(),
                           [](const Attribute& attribute) { return attribute.name.starts_with("epub:"); });
    }

    static bool uses_xlink(const Node& top) {
        auto has_xlink = [](const Node& node) {
            return std::any_of(
                node.attributes().begin(), node.attributes().end(),
                [](const Attribute& attribute) { return attribute.name.starts_with("xlink:"); });
        };
        if (has_xlink(top)) return true;
        for (const Node* node = top.first_child(); node; node = node->next_in_tree(&top)) {
            if (node->is_element() && has_xlink(*node)) return true;
        }
        return false;
    }

    void write_text(const Node& node) {
        const Node* parent = node.parent();
        // The namespace test matters for a style inside svg: the parser treats its content as
        // ordinary text there, so it is escaped like other text.
        if (!xhtml_ && parent && parent->is_element() && parent->name_space() == Namespace::Html &&
            is_one_of(kRawTextElements, parent->tag())) {
            out_ += node.data();
            return;
        }
        write_escaped(node.data(), false);
    }

    // Escapes text for element content or for a double-quoted attribute value. In content, `a<b &
    // "c"` becomes `a&lt;b &amp; "c"`; in an attribute the quotes turn into &quot; as well.
    void write_escaped(std::string_view text, bool in_attribute) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Runs of bytes that are written as they are go out in one piece.
            std::size_t run = i;
            while (run < text.size() && is_plain_byte(static_cast<unsigned char>(text[run]))) ++run;
            if (run > i) {
                out_.append(text, i, run - i);
                i = run;
                // The run reached the end, so there is no special byte left to read.
                if (i == text.size()) break;
            }
            const char c = text[i];
            // Inside this switch, continue finishes the character, while break leads on to the
            // checks below and, if none applies, to the plain copy at the end.
            switch (c) {
                case '&':
                    out_ += "&amp;";
                    continue;
                case '"':
                    if (in_attribute) {
                        out_ += "&quot;";
                        continue;
                    }
                    // A quote in element content cannot end anything, so it is written as it is.
                    break;
                // Also in attribute values, so that no later text pass can take them for a tag.
                case '<':
                    out_ += "&lt;";
                    continue;
                case '>':
                    out_ += "&gt;";
                    continue;
                default:
                    break;
            }
            if (xhtml_) {
                if (std::size_t skip = forbidden_xml_length(text, i)) {
                    // The loop adds one more, so a three-byte sequence moves on by 2 here and by 1
                    // there, and nothing of it is written.
                    i += skip - 1;
                    continue;
                }
            } else if (static_cast<unsigned char>(c) == 0xC2 && i + 1 < text.size() &&
                       static_cast<unsigned char>(text[i + 1]) == 0xA0) {
                // XML does not predefine this name, so XHTML output keeps the character itself.
                // The extra step passes over its second byte; any other character starting with
                // 0xC2 is copied.
                out_ += "&nbsp;";
                ++i;
                continue;
            }
            out_ += c;
        }
    }

    void write_comment(std::string_view text) {
        out_ += "<!--";
        if (!xhtml_) {
            out_ += text;
        } else {
            // XML comments may not hold "--" nor end with "-".
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (std::size_t skip = forbidden_xml_length(text, i)) {
                    i += skip - 1;
                    continue;
                }
                out_ += text[i];
                // The space goes in after a hyphen that is followed by another or ends the text:
                // "a--b" becomes "a- -b", and a final "a-" becomes "a- ", which keeps it apart
                // from the closing mark.
                if (text[i] == '-' && (i + 1 == text.size() || text[i + 1] == '-')) out_ += ' ';
            }
        }
        out_ += "-->";
    }

    bool xhtml_;
    std::string out_;
};

// With `include_node` false the node serves as the scope alone: its tags are not written, but it
// still counts as the parent when namespaces and raw text are decided.
std::string serialize(const Node& node, bool xhtml, bool include_node) {
    Writer writer(xhtml);
    if (include_node) {
        writer.write_node_and_children(node);
    } else {
        writer.write_children(node);
    }
    return writer.take();
}

}  // namespace

std::string to_html(const Node& node) {
    return serialize(node, false, true);
}
std::string inner_html(const Node& node) {
    return serialize(node, false, false);
}
std::string to_xhtml(const Node& node) {
    return serialize(node, true, true);
}
// The top elements get no xmlns when they share the namespace of `node`, so the text relies on
// being placed where that namespace is already in force.
std::string inner_xhtml(const Node& node) {
    return serialize(node, true, false);
}

}  // namespace converter_core::dom
