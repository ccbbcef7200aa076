// quirevane-svg-draw WIDTH HEIGHT: draws the SVG document read from standard input, fitted into a
// WIDTH x HEIGHT canvas, and writes the canvas as PNG to standard output. The engine runs it as a
// child for every SVG picture a reader could not draw in bounded time; the child bounds itself
// before it reads a byte of the picture, so a hostile picture costs at most its CPU time and its
// memory, and never the program that asked.
//
// Exit status: 0 drawn, 2 bad arguments or input, 3 the picture does not load, 4 it draws
// nothing (every pixel transparent), 5 drawing or writing failed. Killed by a signal when a bound
// ran out.

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "engine/svg_drawing_bounds.hpp"

namespace {

constexpr rlim_t cpu_seconds = converter_core::svg_drawing_cpu_seconds;
constexpr rlim_t memory_bytes = converter_core::svg_drawing_memory_bytes;
constexpr rlim_t output_bytes = rlim_t{64} << 20;
constexpr std::size_t max_input_bytes = std::size_t{64} << 20;

enum Status : int { drawn = 0, bad_input = 2, not_loaded = 3, draws_nothing = 4, failed = 5 };

void bound_this_process() {
    const rlimit cpu{cpu_seconds, cpu_seconds + 1};  // SIGXCPU at the soft bound, SIGKILL after
    const rlimit memory{memory_bytes, memory_bytes};
    const rlimit output{output_bytes, output_bytes};
    const rlimit no_core{0, 0};
    if (setrlimit(RLIMIT_CPU, &cpu) != 0 || setrlimit(RLIMIT_AS, &memory) != 0 ||
        setrlimit(RLIMIT_FSIZE, &output) != 0 || setrlimit(RLIMIT_CORE, &no_core) != 0)
        std::_Exit(failed);
}

long side_argument(const char* text) {
    const std::string_view view(text);
    long value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size() || value < 1 ||
        value > converter_core::svg_drawing_max_side)
        return 0;
    return value;
}

bool read_input(std::string& input) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0) return false;
        if (count == 0) return true;
        input.append(buffer, static_cast<std::size_t>(count));
        if (input.size() > max_input_bytes) return false;
    }
}

cairo_status_t write_output(void*, const unsigned char* data, unsigned int length) {
    while (length > 0) {
        const ssize_t count = ::write(STDOUT_FILENO, data, length);
        if (count <= 0) return CAIRO_STATUS_WRITE_ERROR;
        data += count;
        length -= static_cast<unsigned int>(count);
    }
    return CAIRO_STATUS_SUCCESS;
}

bool all_transparent(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    for (int y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            if ((row[x] >> 24) != 0) return false;
        }
    }
    return true;
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
struct HandleDeleter {
    void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

int main(int argc, char** argv) {
    bound_this_process();
    if (argc != 3) return bad_input;
    const long width = side_argument(argv[1]);
    const long height = side_argument(argv[2]);
    std::string input;
    if (width == 0 || height == 0 || !read_input(input)) return bad_input;

    GError* load_error = nullptr;
    std::unique_ptr<RsvgHandle, HandleDeleter> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(input.data()), input.size(), &load_error));
    std::unique_ptr<GError, ErrorDeleter> owned_load_error(load_error);
    if (!handle) return not_loaded;

    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return failed;
    std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
    const RsvgRectangle viewport{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
    GError* draw_error = nullptr;
    const bool rendered = rsvg_handle_render_document(handle.get(), context.get(), &viewport, &draw_error);
    std::unique_ptr<GError, ErrorDeleter> owned_draw_error(draw_error);
    if (!rendered || cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) return failed;
    if (all_transparent(surface.get())) return draws_nothing;
    if (cairo_surface_write_to_png_stream(surface.get(), write_output, nullptr) != CAIRO_STATUS_SUCCESS)
        return failed;
    return drawn;
}
