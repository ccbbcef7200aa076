// Times the Markdown step on inline runs the Markdown library is known to take beyond linear time
// (test-support/hostile_markdown.hpp): each shape rendered at N and 4N bytes (CPU time of the
// thread, the best of five), with the growth factor; a factor far above 4 marks a shape whose
// cost is not linear. Then an OCR Markdown book of `![[]()` at two sizes, each with a small tab
// converted beside it (wall times).
//
//   hostile_markdown [N bytes, default 240000] [book bytes, default 240000]

#include "hostile_markdown.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "engine/conversion_config.hpp"
#include "engine/ebook_processor.hpp"
#include "engine/markdown/markdown_renderer.hpp"
#include "engine/tabs/tabs.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A growth factor above this marks a shape whose cost grows faster than its bytes; linear work
// grows 4 times, and memory effects add some.
constexpr double superlinear_factor = 8.0;

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double render_seconds(const std::string& markdown) {
    const double start = thread_seconds();
    const std::string html = converter_core::render_markdown(markdown, converter_core::RawHtml::Keep);
    return thread_seconds() - start;
}

// The best of five renderings of each size, taken in turn, so that what runs beside the bench
// weighs on both alike; the best of one for a shape that takes seconds.
std::pair<double, double> best_times(const std::string& small, const std::string& large) {
    double small_best = 1e9;
    double large_best = 1e9;
    for (int round = 0; round < 5 && (round == 0 || large_best < 5.0); ++round) {
        small_best = std::min(small_best, render_seconds(small));
        large_best = std::min(large_best, render_seconds(large));
    }
    return {small_best, large_best};
}

converter_core::ConversionConfig config_in(const fs::path& folder) {
    converter_core::ConversionConfig config;
    config.output_dir = folder / "out";
    config.temp_dir = folder / "temp";
    fs::create_directories(config.output_dir);
    return config;
}

double wall_seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The hostile book converted with a small tab started once the book is inside its conversion.
void book_beside_small_tab(std::size_t bytes, const fs::path& folder) {
    const auto& shape = quirevane::test_support::hostile_markdown_shapes().front();
    int words = 0;
    const fs::path markdown = folder / "book.md";
    fs::create_directories(folder);
    std::ofstream(markdown, std::ios::binary)
        << "# Hostile\n\n"
        << quirevane::test_support::hostile_markdown(shape, bytes, words);
    const auto book_start = Clock::now();
    auto book = std::async(std::launch::async, [&] {
        const auto written = converter_core::convert_markdown_file_to_epub(
            markdown, "Hostile", "Hostile.epub", false, config_in(folder / "book"));
        if (!written)
            fmt::print(stderr, "book: {}\n", converter_core::display_converter_error(written.error()));
        return wall_seconds(book_start);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto small_start = Clock::now();
    const auto small = converter_core::convert_tabs(
        {{"Small", "https://example.com/small", "<p>A small tab beside the book, ~~struck~~.</p>", {}}},
        "Small", config_in(folder / "small"));
    const double small_seconds = wall_seconds(small_start);
    if (!small) fmt::print(stderr, "small: {}\n", converter_core::display_converter_error(small.error()));
    fmt::print("{} of {} KB ({} words)   book {:8.3f} s   small tab beside it {:8.3f} s\n", shape.name,
               bytes / 1000, words, book.get(), small_seconds);
}

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    const std::size_t bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 240000;
    const std::size_t book_bytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 240000;
    fmt::print("{:<48} {:>10} {:>10} {:>7}\n", "shape", fmt::format("{} KB", bytes / 1000),
               fmt::format("{} KB", 4 * bytes / 1000), "factor");
    for (const auto& shape : quirevane::test_support::hostile_markdown_shapes()) {
        int words = 0;
        const auto [small, large] =
            best_times(quirevane::test_support::hostile_markdown(shape, bytes, words),
                       quirevane::test_support::hostile_markdown(shape, 4 * bytes, words));
        const double factor = large / std::max(small, 1e-4);
        fmt::print("{:<48} {:>8.3f} s {:>8.3f} s {:>7.1f}{}\n", shape.name, small, large, factor,
                   factor > superlinear_factor ? "  beyond linear" : "");
        std::fflush(stdout);
    }
    const fs::path folder = fs::temp_directory_path() / fmt::format("hostile-markdown-{}", getpid());
    book_beside_small_tab(book_bytes, folder / "a");
    book_beside_small_tab(2 * book_bytes, folder / "b");
    fs::remove_all(folder);
    return 0;
}
