#include "engine/svg/drawing.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>

#include "engine/svg/drawing_process.hpp"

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

// The drawing processes waiting for a picture, at most one for each drawing at once. They end
// with the program: end_drawing_processes kills and reaps them on exit, and a process whose
// program died sees the end of its socket and ends itself.
class IdleProcesses {
public:
    IdleProcesses() = default;
    IdleProcesses(const IdleProcesses&) = delete;
    IdleProcesses& operator=(const IdleProcesses&) = delete;
    ~IdleProcesses() {
        ended.store(true);
        std::lock_guard lock(mutex_);
        waiting_.clear();
    }

    // A process still waiting for a picture; those that died while idle are reaped and passed.
    std::optional<DrawingProcess> take() {
        if (ended.load()) return std::nullopt;
        std::lock_guard lock(mutex_);
        while (!waiting_.empty()) {
            DrawingProcess process = std::move(waiting_.back());
            waiting_.pop_back();
            if (process.waiting()) return process;
        }
        return std::nullopt;
    }

    // A drawing on a thread still running as the program exits neither takes a process from
    // the pool nor gives one back: its process ends with it.
    void give_back(DrawingProcess process) {
        if (!process.usable() || ended.load()) return;
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(process));
    }

private:
    static inline std::atomic<bool> ended{false};
    std::mutex mutex_;
    std::vector<DrawingProcess> waiting_;
};

IdleProcesses& idle_processes() {
    static IdleProcesses idle;
    return idle;
}

std::expected<SvgDrawing, DrawingFailure> draw_in_a_process(const std::filesystem::path& program,
                                                            std::string_view svg, CanvasSize canvas,
                                                            std::uint32_t budget_microseconds) {
    std::optional<DrawingProcess> process = idle_processes().take();
    // A picture is drawn once more on a fresh process when its process ended in a way it did not
    // cause (killed or stopped from outside, while waiting or drawing, the first process too).
    for (int attempt = 0;; ++attempt) {
        if (!process) {
            auto started = DrawingProcess::start(program);
            if (!started) return std::unexpected(DrawingFailure{std::move(started.error()), false});
            process.emplace(std::move(*started));
        }
        auto drawn = process->draw(svg, canvas, budget_microseconds);
        if (drawn) {
            idle_processes().give_back(std::move(*process));
            return drawn;
        }
        if (!process->ended_from_outside() || attempt > 0) {
            idle_processes().give_back(std::move(*process));
            return drawn;
        }
        process.reset();
    }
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
    static std::counting_semaphore<> slots(svg_drawings_at_once());
    struct Slot {
        Slot() { slots.acquire(); }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() { slots.release(); }
    } slot;
    ++pictures_drawn;
    return draw_in_a_process(*program, svg, canvas, budget_microseconds);
}

std::size_t svg_pictures_drawn() {
    return pictures_drawn.load();
}

}  // namespace converter_core
