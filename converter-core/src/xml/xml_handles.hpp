#pragma once

// Owners of libxml2's documents and texts, and its texts seen as UTF-8 views.

#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace converter_core {

struct XmlDocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocumentDeleter>;

struct XmlTextDeleter {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlTextDeleter>;

// The text as UTF-8; empty for none.
inline std::string_view xml_view(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// The text of a node and its descendants (an element's text, an attribute's value) as UTF-8.
inline std::string xml_text_of(const xmlNode* node) {
    const XmlText text(xmlNodeGetContent(node));
    return std::string(xml_view(text.get()));
}
inline std::string xml_text_of(const xmlAttr* attribute) {
    return xml_text_of(reinterpret_cast<const xmlNode*>(attribute));
}

// The first element among `node` and the siblings after it.
inline const xmlNode* first_xml_element(const xmlNode* node) {
    while (node && node->type != XML_ELEMENT_NODE) node = node->next;
    return node;
}

// The element after `node` in document order within `root`: its first child element (unless
// `into_children` is false), else the next element after it or after its nearest ancestor.
inline const xmlNode* next_xml_element(const xmlNode* node, const xmlNode* root, bool into_children = true) {
    if (into_children) {
        if (const xmlNode* child = first_xml_element(node->children)) return child;
    }
    while (node != root && !first_xml_element(node->next)) node = node->parent;
    return node == root ? nullptr : first_xml_element(node->next);
}

// The document written out as UTF-8 text, or nothing when libxml2 could not write it.
inline std::optional<std::string> written_xml(xmlDoc* document) {
    xmlChar* dumped = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(document, &dumped, &size, "UTF-8");
    const XmlText owned(dumped);
    if (!dumped) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(dumped), static_cast<std::size_t>(size));
}

}  // namespace converter_core
