/*
 * Expands a whole Brotli stream held in memory into a string. The decoder is given the complete
 * input at once and drained through a fixed buffer, round by round, until it reports success or a
 * failure; the smart pointer destroys its state on return.
 */
#include "shell/brotli_codec.hpp"

#include <brotli/decode.h>

#include <memory>

namespace quirevane::shell {

namespace {
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
}  // namespace

std::expected<std::string, std::string> brotli_decompress(std::string_view compressed) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::unexpected("cannot create Brotli decoder");

    std::string output;
    auto available_in = compressed.size();
    auto next_in = reinterpret_cast<const uint8_t*>(compressed.data());
    char buffer[64 * 1024];
    for (;;) {
        std::size_t available_out = sizeof buffer;
        auto next_out = reinterpret_cast<uint8_t*>(buffer);
        auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                                    &next_out, nullptr);
        // Appended before the result is looked at, since the last round can deliver bytes together
        // with success.
        output.append(buffer, sizeof buffer - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) return output;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // All input was given at the start, so a wish for more, as with empty input, means the
        // stream is incomplete.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return std::unexpected("truncated Brotli data");
        return std::unexpected(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
}

}  // namespace quirevane::shell
