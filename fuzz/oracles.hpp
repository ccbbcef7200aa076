#pragma once

// What every fuzz target checks on its output besides "no crash, no sanitizer report".

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace quirevane::fuzz {

[[noreturn]] inline void fail(std::string_view what, std::string_view output) {
    std::fprintf(stderr, "oracle: %.*s\n--- output ---\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(std::min<std::size_t>(output.size(), 4000)), output.data());
    std::abort();
}

inline std::string lowered_without_controls(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) <= ' ') continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// Active content on a parsed element: a script, an event handler or a javascript: address.
inline const char* active_content(const xmlNode* node) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        const std::string name = lowered_without_controls(reinterpret_cast<const char*>(node->name));
        if (name == "script") return "a script element";
        for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
            const std::string attribute_name =
                lowered_without_controls(reinterpret_cast<const char*>(attribute->name));
            if (attribute_name.size() > 2 && attribute_name.starts_with("on"))
                return "an event-handler attribute";
            const std::string local = attribute_name.substr(attribute_name.find(':') + 1);
            if (local != "href" && local != "src" && local != "action" && local != "formaction" &&
                local != "data" && local != "poster" && local != "background" && local != "cite" &&
                local != "base")
                continue;
            xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attribute));
            const bool script_link =
                value &&
                lowered_without_controls(reinterpret_cast<const char*>(value)).starts_with("javascript:");
            xmlFree(value);
            if (script_link) return "a javascript: address";
        }
        if (const char* found = active_content(node->children)) return found;
    }
    return nullptr;
}

// The output parses as XML (a fragment is wrapped in one element) and holds no active content.
inline void expect_safe_xml(const std::string& output, bool fragment) {
    const std::string text = fragment ? "<fragment>" + output + "</fragment>" : output;
    xmlDoc* document = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!document) fail("output is not well-formed XML", output);
    const char* found = active_content(xmlDocGetRootElement(document));
    xmlFreeDoc(document);
    if (found) fail(std::string("output holds ") + found, output);
}

// A file of the disk that seeds name by external entities, DTDs and XInclude. Its bytes must never
// reach an output whose input does not hold them itself.
inline constexpr std::string_view disk_marker_path = "/tmp/quirevane-fuzz-disk-marker";
inline constexpr std::string_view disk_marker = "quirevane-fuzz-disk-marker-5b0d7e2c91a4";

// Writes the marker file, whole before it is seen under its name: several targets may start at once.
inline void place_disk_marker() {
    const std::filesystem::path path(disk_marker_path);
    const std::filesystem::path written = path.string() + "." + std::to_string(getpid());
    std::ofstream(written, std::ios::binary) << disk_marker;
    std::filesystem::rename(written, path);
}

inline void expect_nothing_of_the_disk(std::string_view input, std::string_view output) {
    if (output.find(disk_marker) != std::string_view::npos &&
        input.find(disk_marker) == std::string_view::npos)
        fail("output holds the bytes of a file of the disk", output);
}

}  // namespace quirevane::fuzz
