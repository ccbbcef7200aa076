/*
 * Loads all the bytes first and then checks them as a whole, so no partial text is returned; empty
 * content passes as valid.
 */
#include "common/text_file.hpp"

#include "common/file_io.hpp"
#include "common/utf8_text.hpp"

namespace quirevane::common {

std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return std::unexpected(bytes.error().message());
    if (!is_valid_utf8(*bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return std::move(*bytes);
}

}  // namespace quirevane::common
