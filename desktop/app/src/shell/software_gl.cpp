/*
 * Finds out whether OpenGL is drawn by the processor, by creating a short-lived GL ES context
 * without a window and reading the name of its renderer. The display is opened first and owned by
 * a smart pointer, the context is made current, asked and destroyed, and the name is compared with
 * known software renderers. No EGL or no usable display counts as software, while a display that
 * cannot create such a context gives false.
 */
#include "shell/software_gl.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "common/ascii_text.hpp"

namespace quirevane::shell {

namespace {

// An initialised EGL display, terminated when done with.
struct DisplayTerminate {
    void operator()(void* display) const { eglTerminate(static_cast<EGLDisplay>(display)); }
};
using DisplayOwner = std::unique_ptr<void, DisplayTerminate>;

// The display of no window system, as a webview's web process uses it; the default one where
// the surfaceless platform is missing.
DisplayOwner open_display() {
    EGLDisplay display = EGL_NO_DISPLAY;
    // Asked without a display, because this is an extension of the EGL client and no display
    // exists yet.
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    // The owner is created after initialisation has succeeded, so eglTerminate is not called for a
    // display that failed to start.
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return nullptr;
    return DisplayOwner(display);
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
    // Names carry extra details, so a part is searched for in lower case: "llvmpipe (256 bits)"
    // matches "llvmpipe".
    const std::string name = common::lower_ascii(renderer);
    constexpr std::array software = {"llvmpipe", "softpipe", "swrast", "software rasterizer"};
    return std::ranges::any_of(software, [&](const char* word) { return name.contains(word); });
}

bool only_software_gl() {
    if (!epoxy_has_egl()) return true;
    const DisplayOwner display = open_display();
    if (!display) return true;
    // The context below is created without a config and made current without a surface; each needs
    // its extension. Binding the API makes eglCreateContext produce a GL ES context.
    if (!epoxy_has_egl_extension(display.get(), "EGL_KHR_surfaceless_context") ||
        !epoxy_has_egl_extension(display.get(), "EGL_KHR_no_config_context") ||
        !eglBindAPI(EGL_OPENGL_ES_API))
        return false;
    const std::array<EGLint, 3> attributes = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context =
        eglCreateContext(display.get(), EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes.data());
    if (context == EGL_NO_CONTEXT) return false;
    bool software = false;
    if (eglMakeCurrent(display.get(), EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER)))
            software = is_software_renderer(name);
        // Released before it is destroyed, because EGL keeps a context alive for as long as it is
        // current.
        eglMakeCurrent(display.get(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display.get(), context);
    return software;
}

}  // namespace quirevane::shell
