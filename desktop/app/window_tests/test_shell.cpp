/*
 * Compresses test pages for the asset table and points a shell's folders into a temporary home, so
 * that in-process tests keep their files there.
 */
#include "test_shell.hpp"

#include <brotli/encode.h>

namespace quirevane::window_tests {

std::string brotli_compressed(std::string_view data) {
    // Room for the worst case; the encoder then replaces size with the length it really wrote, and
    // the text is cut to that.
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                          reinterpret_cast<const uint8_t*>(data.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

shell::ShellOptions shell_options_in(const TemporaryHome& home) {
    shell::ShellOptions options;
    options.website_data_dir = home.path() / "webview";
    options.scope_folders = {home.path() / "appdata", home.path() / "tmp"};
    return options;
}

}  // namespace quirevane::window_tests
