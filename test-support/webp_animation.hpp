#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quirevane::test_support {

// An animated WebP of one frame: a canvas claiming `canvas_width` x `canvas_height` pixels and,
// at its corner, a frame of `frame_width` x `frame_height` whose bitstream is `frame_chunk` (a
// whole "VP8 " or "VP8L" chunk, header included, as a still WebP holds it after its 12 bytes).
inline std::vector<std::uint8_t> webp_animation(std::uint32_t canvas_width, std::uint32_t canvas_height,
                                                std::uint32_t frame_width, std::uint32_t frame_height,
                                                const std::vector<std::uint8_t>& frame_chunk) {
    const auto put_le = [](std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const auto put_chunk = [&](std::vector<std::uint8_t>& out, std::string_view tag,
                               const std::vector<std::uint8_t>& body) {
        out.insert(out.end(), tag.begin(), tag.end());
        put_le(out, static_cast<std::uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
        if (body.size() % 2 == 1) out.push_back(0);
    };
    std::vector<std::uint8_t> vp8x = {0x02, 0, 0, 0};  // the animation flag
    put_le(vp8x, canvas_width - 1, 3);
    put_le(vp8x, canvas_height - 1, 3);
    const std::vector<std::uint8_t> anim = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    std::vector<std::uint8_t> anmf;
    put_le(anmf, 0, 3);  // offset
    put_le(anmf, 0, 3);
    put_le(anmf, frame_width - 1, 3);
    put_le(anmf, frame_height - 1, 3);
    put_le(anmf, 100, 3);  // duration
    anmf.push_back(0);
    anmf.insert(anmf.end(), frame_chunk.begin(), frame_chunk.end());
    std::vector<std::uint8_t> chunks;
    put_chunk(chunks, "VP8X", vp8x);
    put_chunk(chunks, "ANIM", anim);
    put_chunk(chunks, "ANMF", anmf);
    std::vector<std::uint8_t> webp = {'R', 'I', 'F', 'F'};
    put_le(webp, static_cast<std::uint32_t>(chunks.size() + 4), 4);
    webp.insert(webp.end(), {'W', 'E', 'B', 'P'});
    webp.insert(webp.end(), chunks.begin(), chunks.end());
    return webp;
}

}  // namespace quirevane::test_support
