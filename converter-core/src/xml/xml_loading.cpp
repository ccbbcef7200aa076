/*
 * Replaces libxml2's process-wide external entity loader, once, with one that supplies no input.
 */
#include "engine/xml/xml_loading.hpp"

#include <libxml/parser.h>

#include <mutex>

namespace converter_core {
namespace {

// A null input tells libxml2 that the load failed.
xmlParserInput* refused_load(const char*, const char*, xmlParserCtxt*) {
    return nullptr;
}

}  // namespace

void refuse_external_xml_loads() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(refused_load);
    });
}

}  // namespace converter_core
