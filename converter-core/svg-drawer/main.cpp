// quirevane-svg-draw: a drawing process that serves many SVG pictures, one after another. The
// engine starts it on first need and hands each picture over the socket on standard input and
// output, framed as engine/svg/drawing_protocol.hpp says; it answers each with the CPU time the
// picture's load and draw took, and the PNG bytes of the drawing when that time is over the
// budget the request gives (a picture under it stays SVG, so no PNG is made for it). It ends when
// the engine closes the socket, at once even in the middle of a picture. It bounds itself before
// it reads a byte of a picture, and bounds each picture's CPU time on its own, so a hostile
// picture costs at most its CPU time and its memory, and never the program that asked.
//
// Killed by a signal when a bound ran out (SIGXCPU for CPU time, SIGABRT or SIGSEGV when out of
// memory); the engine then drops that picture and starts a fresh process for the next one.

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <malloc.h>
#include <png.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/svg/drawing_bounds.hpp"
#include "engine/svg/drawing_protocol.hpp"

namespace {

using namespace converter_core;

constexpr rlim_t memory_bytes = svg_drawing_memory_bytes;
constexpr rlim_t output_bytes = svg_drawing_max_png_bytes;

void bound_this_process() {
    const rlimit memory{memory_bytes, memory_bytes};
    const rlimit output{output_bytes, output_bytes};
    const rlimit no_core{0, 0};
    if (setrlimit(RLIMIT_AS, &memory) != 0 || setrlimit(RLIMIT_FSIZE, &output) != 0 ||
        setrlimit(RLIMIT_CORE, &no_core) != 0)
        std::_Exit(1);
}

// RLIMIT_CPU counts the whole process, so before each picture its soft bound moves to the CPU
// time used so far plus one picture's bound: SIGXCPU ends the process when a picture overruns.
bool bound_next_picture() {
    rusage usage{};
    rlimit cpu{};
    if (getrusage(RUSAGE_SELF, &usage) != 0 || getrlimit(RLIMIT_CPU, &cpu) != 0) return false;
    const double used = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    cpu.rlim_cur = static_cast<rlim_t>(std::ceil(used)) + svg_drawing_cpu_seconds;
    if (cpu.rlim_max != RLIM_INFINITY && cpu.rlim_cur > cpu.rlim_max) return false;
    return setrlimit(RLIMIT_CPU, &cpu) == 0;
}

// The most memory the process has held resident so far, in bytes: read after a picture, so that
// the process that grew while drawing it is the one the engine retires.
std::uint64_t peak_resident_bytes() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// Ends the process as soon as the engine's end of the socket closes, even while a picture is
// drawn, so that a drawing outlives neither a program that was killed nor one that left.
void end_with_the_engine() {
    std::thread([] {
        pollfd closed{STDIN_FILENO, POLLRDHUP, 0};
        while (::poll(&closed, 1, -1) < 0 && errno == EINTR) {
        }
        std::_Exit(0);
    }).detach();
}

bool read_exactly(void* into, std::size_t length) {
    auto* bytes = static_cast<char*>(into);
    while (length > 0) {
        const ssize_t count = ::read(STDIN_FILENO, bytes, length);
        if (count <= 0) return false;
        bytes += count;
        length -= static_cast<std::size_t>(count);
    }
    return true;
}

bool write_exactly(const void* from, std::size_t length) {
    const auto* bytes = static_cast<const char*>(from);
    while (length > 0) {
        const ssize_t count = ::write(STDOUT_FILENO, bytes, length);
        if (count <= 0) return false;
        bytes += count;
        length -= static_cast<std::size_t>(count);
    }
    return true;
}

bool all_transparent(cairo_surface_t* surface) {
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

// One row of cairo's premultiplied native-endian ARGB as straight RGBA.
void straight_rgba(const std::uint32_t* row, int width, std::vector<png_byte>& out) {
    for (int x = 0; x < width; ++x) {
        const std::uint32_t pixel = row[x];
        const unsigned alpha = pixel >> 24;
        const auto channel = [&](int shift) -> png_byte {
            const unsigned value = (pixel >> shift) & 0xff;
            return alpha == 0 ? 0 : static_cast<png_byte>((value * 255 + alpha / 2) / alpha);
        };
        png_byte* at = out.data() + static_cast<std::ptrdiff_t>(x) * 4;
        at[0] = channel(16);
        at[1] = channel(8);
        at[2] = channel(0);
        at[3] = static_cast<png_byte>(alpha);
    }
}

void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    if (out->size() + length > svg_drawing_max_png_bytes) png_error(png, "drawing too large");
    out->insert(out->end(), data, data + length);
}

void flush_nothing(png_structp) {}

// The canvas as an RGBA PNG. Drawings are flat colours over transparency: the Up filter and a
// fast zlib level keep a chart within about 1.3 times the size of the default settings at a fifth
// of their time.
bool encode_png(cairo_surface_t* surface, std::vector<std::uint8_t>& out) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 4);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append_png_bytes, flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, svg_drawing_png_level);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        straight_rgba(reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride),
                      width, row);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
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

std::uint64_t microseconds_of(const timeval& time) {
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(time.tv_usec);
}

// The CPU time spent in the program's own code, not the kernel's, by `who` (the whole process, or
// the calling thread).
std::uint64_t user_microseconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return microseconds_of(usage.ru_utime);
}

// The CPU time the picture's own work takes from here to `end`: that of the whole process, as
// librsvg draws some filters on several threads, or the drawing thread's own when greater. It is
// the time spent drawing, not the kernel's in giving the process memory: that depends on the heap
// the process kept from its earlier pictures (none when it is fresh) and on the machine's memory,
// not on the picture, and the CPU bound counts it still.
class CpuTime {
public:
    CpuTime() : process_(user_microseconds(RUSAGE_SELF)), thread_(user_microseconds(RUSAGE_THREAD)) {}

    std::uint64_t used() const {
        return std::max(user_microseconds(RUSAGE_SELF) - process_,
                        user_microseconds(RUSAGE_THREAD) - thread_);
    }

private:
    std::uint64_t process_;
    std::uint64_t thread_;
};

// Loads and draws the picture on a canvas of width by height, and gives the CPU time that took in
// `used`. Under `budget` (microseconds) the picture is kept as it is, blank or not: no PNG is made.
DrawingStatus draw(const std::string& svg, long width, long height, std::uint64_t budget, std::uint64_t& used,
                   std::vector<std::uint8_t>& png) {
    const CpuTime start;
    GError* load_error = nullptr;
    std::unique_ptr<RsvgHandle, HandleDeleter> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &load_error));
    std::unique_ptr<GError, ErrorDeleter> owned_load_error(load_error);
    if (!handle) return DrawingStatus::not_loaded;

    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return DrawingStatus::failed;
    {
        std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
        const RsvgRectangle viewport{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
        GError* draw_error = nullptr;
        const bool rendered =
            rsvg_handle_render_document(handle.get(), context.get(), &viewport, &draw_error);
        std::unique_ptr<GError, ErrorDeleter> owned_draw_error(draw_error);
        if (!rendered || cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) return DrawingStatus::failed;
    }
    cairo_surface_flush(surface.get());
    used = start.used();
    if (used < budget) return DrawingStatus::kept;
    if (all_transparent(surface.get())) return DrawingStatus::draws_nothing;
    return encode_png(surface.get(), png) ? DrawingStatus::drawn : DrawingStatus::failed;
}

bool side_fits(std::uint32_t side) {
    return side >= 1 && side <= svg_drawing_max_side;
}

// Sets up what every picture with text shares (the font configuration, the drawing library), so
// that the first picture of a fresh process is measured as any other.
void warm_up() {
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\"><text y=\"15\" "
        "font-family=\"sans-serif\">Aa</text><rect width=\"4\" height=\"4\" opacity=\"0.5\"/></svg>";
    std::uint64_t used = 0;
    std::vector<std::uint8_t> png;
    draw(svg, 40, 20, 0, used, png);
}

}  // namespace

// Keeps the canvases of pictures, freed, in the heap for the next picture: a fresh mapping for each
// would have its pages zeroed and faulted in anew, which costs more than drawing an ordinary chart.
void reuse_canvas_memory() {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

int main() {
    reuse_canvas_memory();
    bound_this_process();
    end_with_the_engine();
    warm_up();
    for (;;) {
        DrawingRequest request{};
        if (!read_exactly(&request, sizeof request)) return 0;  // the engine closed the socket
        if (request.svg_bytes > svg_drawing_max_svg_bytes) return 1;
        std::string svg(request.svg_bytes, '\0');
        if (!read_exactly(svg.data(), svg.size())) return 1;
        if (!bound_next_picture()) return 1;

        std::vector<std::uint8_t> png;
        std::uint64_t used = 0;
        const DrawingStatus status =
            side_fits(request.width) && side_fits(request.height)
                ? draw(svg, request.width, request.height, request.budget_microseconds, used, png)
                : DrawingStatus::bad_request;
        if (status != DrawingStatus::drawn) png.clear();
        const DrawingReply reply{static_cast<std::uint32_t>(status), static_cast<std::uint32_t>(png.size()),
                                 used, peak_resident_bytes()};
        if (!write_exactly(&reply, sizeof reply) || !write_exactly(png.data(), png.size())) return 1;
    }
}
