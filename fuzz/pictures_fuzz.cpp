// Picture sniffing, header reading, decoding and re-encoding, and SVG sanitising on any bytes.
// The first byte picks the declared media type. A stored SVG must be well-formed XML without
// active content and without the bytes of the disk file that seeds name; a stored JPEG or PNG
// must carry its own signature.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/pictures/image_codecs.hpp"
#include "engine/pictures/image_processor.hpp"
#include "oracles.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quirevane::fuzz::place_disk_marker();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    using namespace converter_core;
    static constexpr std::array<std::optional<std::string_view>, 4> media_types = {
        std::nullopt, "image/svg+xml", "image/webp", "text/plain"};
    const auto media_type = media_types[data[0] % media_types.size()];
    std::vector<std::uint8_t> bytes(data + 1, data + size);

    (void)declared_pixel_size(bytes);
    auto picture = book_picture(bytes, media_type, "picture");
    if (!picture) return 0;
    const std::string stored(picture->bytes.begin(), picture->bytes.end());
    if (picture->extension == "svg") quirevane::fuzz::expect_safe_xml(stored, false);
    quirevane::fuzz::expect_nothing_of_the_disk(
        std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), stored);
    if (bytes != picture->bytes) {
        if (picture->extension == "jpg" && !stored.starts_with("\xFF\xD8\xFF"))
            quirevane::fuzz::fail("a re-encoded picture is not a JPEG", stored);
        if (picture->extension == "png" && !stored.starts_with("\x89PNG"))
            quirevane::fuzz::fail("a re-encoded picture is not a PNG", stored);
    }
    return 0;
}
