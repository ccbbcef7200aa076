#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quirevane::shell {

// Whether a GL renderer name is a software rasterizer (Mesa's llvmpipe, softpipe or swrast).
bool is_software_renderer(std::string_view renderer);

// The name of the GL renderer an off-screen EGL context gets on this machine, as the web process
// would get it; none when no GL context can be made at all.
std::optional<std::string> gl_renderer();

}  // namespace quirevane::shell
