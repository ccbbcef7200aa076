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
