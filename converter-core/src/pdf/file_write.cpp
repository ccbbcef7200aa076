/*
 * Writes the bytes and closes the stream explicitly, so that a failed last flush is reported too.
 */
#include "engine/pdf/file_write.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace converter_core::pdf {

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) out.close();
    if (!out) {
        // A stream can fail without setting errno; EIO then keeps the message from reading as
        // success.
        const int error = errno;
        return std::unexpected(std::generic_category().message(error != 0 ? error : EIO));
    }
    return {};
}

}  // namespace converter_core::pdf
