#pragma once

#include <string_view>

namespace quirevane::shell {

// Whether a GL renderer name is a software rasterizer (Mesa's llvmpipe, softpipe or swrast).
bool is_software_renderer(std::string_view renderer);

// Whether the GL a webview's web process gets on this machine is only a software rasterizer, or
// there is none: an off-screen EGL context names its renderer. Where EGL is there but cannot say,
// the answer is no.
bool only_software_gl();

}  // namespace quirevane::shell
