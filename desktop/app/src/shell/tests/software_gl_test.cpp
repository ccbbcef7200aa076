/*
 * Checks how is_software_renderer sorts OpenGL renderer names into software rasterizers and
 * graphics hardware.
 */
#include "shell/software_gl.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace quirevane::shell {
namespace {

struct RendererCase {
    std::string_view renderer;
    bool software;
};

TEST(SoftwareGl, TellsSoftwareRasterizersFromGraphicsHardware) {
    // Case must not matter, as LLVMPIPE shows, and neither Mesa nor LLVM alone may decide: both
    // words also occur in the names of hardware drivers. An empty name does not count as software.
    constexpr RendererCase cases[] = {
        {"llvmpipe (LLVM 19.1.7, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa X11 swrast", true},
        {"LLVMPIPE (LLVM 15.0.6, 128 bits)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 17.0.6, DRM 3.54)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"", false},
    };
    for (const auto& [renderer, software] : cases)
        EXPECT_EQ(is_software_renderer(renderer), software) << renderer;
}

}  // namespace
}  // namespace quirevane::shell
