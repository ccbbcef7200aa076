/*
 * Reads a file into memory and returns its bytes unchanged once a walk over them has found every
 * sequence to be UTF-8.
 */
#include "storage/text_file.hpp"

#include "infrastructure/file_io.hpp"
#include "records/utf8.hpp"

namespace quirevane::storage {

std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path) {
    auto bytes = infrastructure::read_whole_file(path);
    if (!bytes) return std::unexpected(bytes.error().message());
    for (std::size_t position = 0; position < bytes->size();) {
        const auto length = records::utf8_sequence_length(*bytes, position);
        // Zero marks an invalid sequence, and stopping here also keeps the loop from standing
        // still.
        if (length == 0) return std::unexpected("stream did not contain valid UTF-8");
        position += length;
    }
    return std::move(*bytes);
}

}  // namespace quirevane::storage
