/*
 * Answers requests for front-end files from a table of Brotli-compressed entries. serve turns the
 * request path into four candidate keys, takes the first that the table holds, decompresses it and
 * asks content_type_for for its type. The table stores views and pointers into the given assets,
 * not copies, so those must outlive it.
 */
#include "shell/asset_table.hpp"

#include <array>

#include "shell/brotli_codec.hpp"

namespace quirevane::shell {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%41" becomes "A"; a "%" not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // For "%2F" this is 2 * 16 + 15 = 47, the "/"; the skip of two plus the loop's own
                // step passes all three characters.
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool starts_with_bytes(std::string_view bytes, std::string_view magic) {
    return bytes.starts_with(magic);
}

}  // namespace

AssetTable::AssetTable(std::span<const EmbeddedAsset> assets) {
    // emplace keeps the first entry when two assets share a path.
    for (const auto& asset : assets) entries_.emplace(asset.path, &asset);
}

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
}

std::optional<ServedAsset> AssetTable::serve(std::string_view request_path) const {
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    auto path = percent_decode(request_path);
    if (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = "index.html";

    // "/docs/" has become "docs" and tries "/docs", "/docs.html", "/docs/index.html" and
    // "/index.html"; "/" has become "index.html".
    const std::array<std::string, 4> candidates = {"/" + path, "/" + path + ".html",
                                                   "/" + path + "/index.html", std::string("/index.html")};
    for (const auto& key : candidates) {
        const auto* entry = find(key);
        if (!entry) continue;
        auto bytes = brotli_decompress(entry->brotli_data);
        // An entry that does not decompress ends the search; later candidates are not tried.
        if (!bytes) return std::nullopt;
        // The type follows the key found, so "/docs" served from "/docs.html" is text/html; it is
        // worked out before the bytes are moved.
        auto type = content_type_for(key, *bytes);
        return ServedAsset{key, std::move(type), std::move(*bytes)};
    }
    return std::nullopt;
}

std::string content_type_for(std::string_view path, std::string_view bytes) {
    if (ends_with(path, ".html")) return "text/html";
    if (ends_with(path, ".js")) return "text/javascript";
    if (ends_with(path, ".css")) return "text/css";
    if (ends_with(path, ".svg")) return "image/svg+xml";
    if (starts_with_bytes(bytes, "wOFF") || starts_with_bytes(bytes, "wOF2")) return "application/font-woff";
    // The length is given because the first byte is zero, which would end a plain C string.
    if (starts_with_bytes(bytes, std::string_view("\x00\x01\x00\x00", 4)) ||
        starts_with_bytes(bytes, "OTTO") || starts_with_bytes(bytes, "true"))
        return "application/font-sfnt";
    return "application/octet-stream";
}

}  // namespace quirevane::shell
