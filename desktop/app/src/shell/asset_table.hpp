#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quirevane::shell {

// One file of the built front end as the executable carries it: its path inside the build output
// (beginning with "/") and its bytes compressed with Brotli.
struct EmbeddedAsset {
    std::string_view path;
    std::string_view brotli_data;
};

// What the shell's scheme answers for one request.
struct ServedAsset {
    std::string path;  // the table key that was served
    std::string content_type;
    std::string bytes;  // decompressed
};

// The front end's files, looked up by path in constant time and decompressed on each request.
class AssetTable {
public:
    AssetTable() = default;
    explicit AssetTable(std::span<const EmbeddedAsset> assets);

    // Resolves a request path the way a single-page front end needs it: the path itself, then with
    // ".html", then "/index.html" below it, then "index.html". Nothing when none of them exists or
    // the entry does not decompress.
    std::optional<ServedAsset> serve(std::string_view request_path) const;

    std::size_t size() const { return entries_.size(); }

private:
    const EmbeddedAsset* find(std::string_view key) const;

    std::unordered_map<std::string_view, const EmbeddedAsset*> entries_;
};

// The content type of a served file: by extension for pages, scripts, stylesheets and SVG images,
// by the leading bytes for fonts, else application/octet-stream.
std::string content_type_for(std::string_view path, std::string_view bytes);

}  // namespace quirevane::shell
