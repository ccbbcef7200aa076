/*
 * Reads a whole file into one string sized from its end position, or returns an error message when
 * opening, reading or the UTF-8 check fails.
 */
#include "text_file.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "utf8_text.hpp"

namespace converter_core {

std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path) {
    // Cleared so that a value left by an earlier call is not reported as the cause here.
    errno = 0;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::unexpected(std::generic_category().message(errno != 0 ? errno : ENOENT));
    const std::streamoff size = in.tellg();
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    in.seekg(0);
    if (size < 0 || !in.read(text.data(), size))
        return std::unexpected(std::generic_category().message(errno != 0 ? errno : EIO));
    if (!is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

}  // namespace converter_core
