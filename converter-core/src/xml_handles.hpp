#pragma once

// Owners of libxml2's documents and texts, and its texts seen as UTF-8 views.

#include <libxml/tree.h>

#include <memory>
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

}  // namespace converter_core
