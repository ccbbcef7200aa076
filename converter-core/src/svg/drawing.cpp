#include "engine/svg/drawing.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>

#include "engine/svg/drawing_pool.hpp"

namespace converter_core {
namespace {

constexpr std::string_view drawer_name = "quirevane-svg-draw";
// Each drawing process may take svg_drawing_memory_bytes; those drawing at once take at most half
// the machine's memory together.
constexpr std::size_t memory_share = 2;

std::atomic<std::size_t> pictures_drawn{0};

// The drawer beside the running program (build/bin, an installed version's folder), or in the
// bin folder beside that of a test, benchmark or fuzz target of a build.
std::optional<std::filesystem::path> find_drawer() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    const std::filesystem::path folder = executable.parent_path();
    for (const std::filesystem::path& candidate :
         {folder / drawer_name, folder.parent_path() / "bin" / drawer_name}) {
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

const std::optional<std::filesystem::path>& drawer() {
    static const std::optional<std::filesystem::path> found = find_drawer();
    return found;
}

}  // namespace

std::ptrdiff_t svg_drawings_at_once() {
    static const std::ptrdiff_t count = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long page_size = ::sysconf(_SC_PAGESIZE);
        const std::size_t memory = pages > 0 && page_size > 0
                                       ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size)
                                       : svg_drawing_memory_bytes * memory_share;
        const std::size_t by_memory = memory / (svg_drawing_memory_bytes * memory_share);
        const std::size_t by_processors = std::max(1u, std::thread::hardware_concurrency());
        return static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, std::min(by_memory, by_processors)));
    }();
    return count;
}

CanvasSize svg_drawing_canvas(const PictureSize& own_size) {
    const double width = std::max(own_size.width, 0.0);
    const double height = std::max(own_size.height, 0.0);
    double scale = 1;
    const double long_side = std::max(width, height);
    if (long_side > static_cast<double>(svg_drawing_max_side))
        scale = static_cast<double>(svg_drawing_max_side) / long_side;
    const double pixels = width * scale * height * scale;
    if (pixels > static_cast<double>(svg_drawing_max_pixels))
        scale *= std::sqrt(static_cast<double>(svg_drawing_max_pixels) / pixels);
    const auto side = [&](double length) {
        return std::clamp(static_cast<long>(std::floor(length * scale)), 1L, svg_drawing_max_side);
    };
    return {side(width), side(height)};
}

std::expected<SvgDrawing, DrawingFailure> draw_svg(std::string_view svg, CanvasSize canvas,
                                                   std::uint32_t budget_microseconds) {
    const std::optional<std::filesystem::path>& program = drawer();
    if (!program)
        return std::unexpected(DrawingFailure{
            fmt::format("the drawing process {} is not installed beside the program", drawer_name), false});
    // Never destroyed: a drawing still under way on a thread as the program exits gives its
    // process back to it; the processes end with the program (end_drawing_processes, or the end
    // of their socket).
    static DrawingPool* const pool =
        new DrawingPool(*program, static_cast<std::size_t>(svg_drawings_at_once()));
    ++pictures_drawn;
    return pool->draw(svg, canvas, budget_microseconds);
}

std::size_t svg_pictures_drawn() {
    return pictures_drawn.load();
}

}  // namespace converter_core
