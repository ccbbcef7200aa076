// Measures pages of inline SVG charts (600x300) through both roads of the engine: a page of 25 and
// one of 100 charts of each kind (plain, dashed grid lines, arrowheads on the axes, under a
// blurred shadow), converted as a tab and as a fetched page served on 127.0.0.1. Prints the wall
// time of each conversion (the median of a few runs), the charts drawn as PNG and the book's size.
// Each run's charts differ from the last run's, so that every run draws each of its charts once.
// Then prints the CPU time (user and system, its drawing processes included) of a fresh program,
// this benchmark run again with no drawing process, converting as a tab the page of 100 plain
// charts, a page of text with 8 inline icons and the same page without them (the median of the
// runs), and what the icons add. With --cpu it prints only these.
//
//   bench/svg_chart_pages [--cpu] [runs (3)]

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "book_entries.hpp"
#include "engine/conversion_config.hpp"
#include "engine/converter_error.hpp"
#include "engine/svg/drawing_process.hpp"
#include "engine/tabs/tabs.hpp"
#include "engine/urls/url_list_conversion.hpp"
#include "page_server.hpp"
#include "scratch_folder.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

enum class Kind { plain, dashed, arrowheads, shadow };

struct KindName {
    Kind kind;
    const char* name;
};
constexpr KindName kinds[] = {{Kind::plain, "plain"},
                              {Kind::dashed, "dashed"},
                              {Kind::arrowheads, "arrowheads"},
                              {Kind::shadow, "shadow"}};

std::string chart(int i, Kind kind, int run) {
    std::string defs;
    std::string grid_style = "stroke=\"#ccc\"";
    std::string axis_ends;
    std::string plot_filter;
    if (kind == Kind::dashed) grid_style += " stroke-dasharray=\"4 3\"";
    if (kind == Kind::arrowheads) {
        defs =
            "<marker id=\"a\" markerWidth=\"8\" markerHeight=\"8\" refX=\"4\" refY=\"4\" orient=\"auto\">"
            "<path d=\"M0 0L8 4L0 8z\" fill=\"#333\"/></marker>";
        axis_ends = " marker-end=\"url(#a)\"";
    }
    if (kind == Kind::shadow) {
        defs =
            "<filter id=\"s\"><feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"3\"/><feOffset dx=\"3\" "
            "dy=\"3\" result=\"b\"/><feMerge><feMergeNode in=\"b\"/><feMergeNode in=\"SourceGraphic\"/>"
            "</feMerge></filter>";
        plot_filter = " filter=\"url(#s)\"";
    }
    std::string svg = fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"run{}\" width=\"600\" height=\"300\" "
        "viewBox=\"0 0 600 300\">",
        run);
    if (!defs.empty()) svg += "<defs>" + defs + "</defs>";
    for (int y = 40; y <= 260; y += 44)
        svg += fmt::format("<line x1=\"50\" y1=\"{}\" x2=\"580\" y2=\"{}\" {}/>", y, y, grid_style);
    svg += fmt::format("<line x1=\"50\" y1=\"270\" x2=\"590\" y2=\"270\" stroke=\"#333\"{}/>", axis_ends);
    svg += fmt::format("<line x1=\"50\" y1=\"270\" x2=\"50\" y2=\"20\" stroke=\"#333\"{}/>", axis_ends);
    svg += fmt::format("<g{}>", plot_filter);
    for (int series = 0; series < 2; ++series) {
        std::string points;
        for (int x = 0; x < 20; ++x)
            points += fmt::format("{},{} ", 60 + x * 26, 60 + (x * 37 + i * 11 + series * 53) % 190);
        svg += fmt::format("<polyline points=\"{}\" fill=\"none\" stroke=\"{}\" stroke-width=\"2\"/>", points,
                           series == 0 ? "#1f77b4" : "#d62728");
    }
    svg += "</g>";
    svg += fmt::format("<text x=\"300\" y=\"16\" font-size=\"14\" text-anchor=\"middle\">Chart {}</text>",
                       i + 1);
    return svg + "</svg>";
}

std::string article(int charts, Kind kind, int run) {
    std::string content =
        "<p>A page of charts, told in plain words with enough sentences, commas and detail that a reader "
        "would call it an article rather than a list of links or a page footer.</p>";
    for (int i = 0; i < charts; ++i)
        content += fmt::format(
            "<p>Chart {} shows the figures of a month, as the text around it tells.</p><figure>{}"
            "</figure>",
            i + 1, chart(i, kind, run));
    return content;
}

struct Book {
    double seconds = 0;
    std::size_t pngs = 0;
    std::uintmax_t bytes = 0;
};

// The book's path of the conversion of run number `run`, or why it failed.
using Conversion =
    std::function<std::expected<fs::path, std::string>(const converter_core::ConversionConfig&, int run)>;

template <typename Output>
std::expected<fs::path, std::string> book_path(
    const std::expected<Output, converter_core::ConverterError>& output) {
    if (!output) return std::unexpected(converter_core::display_converter_error(output.error()));
    return output->epub_path;
}

Book median_book(const Conversion& convert, int runs) {
    std::vector<Book> books;
    for (int run = 0; run < runs; ++run) {
        quirevane::test_support::ScratchFolder scratch;
        converter_core::ConversionConfig config;
        config.output_dir = scratch.path() / "out";
        config.temp_dir = scratch.path() / "temp";
        fs::create_directories(config.output_dir);
        static int runs_made = 0;
        const int salt = runs_made++;
        const auto start = Clock::now();
        const auto output = convert(config, salt);
        Book book{std::chrono::duration<double>(Clock::now() - start).count()};
        const auto entries =
            output ? quirevane::test_support::read_book_entries(*output) : std::unexpected(output.error());
        if (!entries) {
            fmt::print("conversion failed: {}\n", entries.error());
            std::exit(1);
        }
        book.bytes = fs::file_size(*output);
        for (const auto& entry : *entries) book.pngs += entry.first.ends_with(".png") ? 1 : 0;
        books.push_back(book);
    }
    std::sort(books.begin(), books.end(), [](const Book& a, const Book& b) { return a.seconds < b.seconds; });
    return books[books.size() / 2];
}

constexpr int icons = 8;

std::string icon_page(bool with_icons) {
    std::string content;
    for (int i = 0; i < icons; ++i) {
        const std::string icon = fmt::format(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 "
            "24\"><path "
            "d=\"M12 4l8 8-8 8-8-8z\" fill=\"#345\"/><circle cx=\"12\" cy=\"12\" r=\"{}\" "
            "fill=\"#fff\"/></svg>",
            2 + i % 4);
        content += fmt::format(
            "<p>{}Step {} of the guide, told in plain words with enough sentences, commas and detail that a "
            "reader would call it an article rather than a list of links.</p>",
            with_icons ? icon : "", i + 1);
    }
    return content;
}

// The pages a fresh program converts, by the name its run is given.
struct FreshPage {
    std::string_view name;
    std::string (*content)();
};
constexpr FreshPage fresh_pages[] = {
    {"100 plain charts", [] { return article(100, Kind::plain, 0); }},
    {"8 icons", [] { return icon_page(true); }},
    {"no icons", [] { return icon_page(false); }},
};

// The conversion of a fresh program: its drawing processes are ended and reaped before it exits,
// so that their CPU time counts in its own.
int convert_fresh(const FreshPage& page) {
    quirevane::test_support::ScratchFolder scratch;
    converter_core::ConversionConfig config;
    config.output_dir = scratch.path() / "out";
    config.temp_dir = scratch.path() / "temp";
    fs::create_directories(config.output_dir);
    const auto output = converter_core::convert_tabs(
        {{"Page", "https://bench.example/page", page.content(), {}}}, "Page", config);
    converter_core::end_drawing_processes();
    if (!output) {
        fmt::print(stderr, "conversion failed: {}\n",
                   converter_core::display_converter_error(output.error()));
        return 1;
    }
    return 0;
}

// The CPU seconds of this program run again to convert the page, or a negative number when it
// failed.
double fresh_cpu_seconds(std::size_t page) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string index = std::to_string(page);
        ::execl("/proc/self/exe", "svg_chart_pages", "--fresh", index.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int print_fresh_cpu(int runs) {
    std::vector<double> medians;
    fmt::print("CPU seconds of a fresh program converting a page (median of {} runs)\n", runs);
    for (std::size_t page = 0; page < std::size(fresh_pages); ++page) {
        std::vector<double> seconds;
        for (int run = 0; run < runs; ++run) {
            seconds.push_back(fresh_cpu_seconds(page));
            if (seconds.back() < 0) {
                fmt::print("the conversion of the page of {} failed\n", fresh_pages[page].name);
                return 1;
            }
        }
        medians.push_back(median(seconds));
        fmt::print("{:<17} {:>8.3f}\n", fresh_pages[page].name, medians.back());
    }
    fmt::print("the {} icons add {:.3f}\n", icons, medians[1] - medians[2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    if (argc == 3 && std::string_view(argv[1]) == "--fresh")
        return convert_fresh(
            fresh_pages[std::min<std::size_t>(std::atoi(argv[2]), std::size(fresh_pages) - 1)]);
    const bool cpu_only = argc > 1 && std::string_view(argv[1]) == "--cpu";
    const int runs = argc > 1 + cpu_only ? std::max(1, std::atoi(argv[1 + cpu_only])) : 3;
    if (cpu_only) return print_fresh_cpu(runs);
    quirevane::test_support::PageServer server;
    fmt::print("{:<6} {:<11} {:>6} {:>10} {:>6} {:>12}\n", "road", "kind", "charts", "seconds", "pngs",
               "book bytes");
    for (const int charts : {25, 100}) {
        for (const auto& [kind, name] : kinds) {
            const Conversion by_tab = [&](const converter_core::ConversionConfig& config, int run) {
                const std::vector<converter_core::TabInfo> tabs = {
                    {"Charts", "https://bench.example/charts", article(charts, kind, run), {}}};
                return book_path(converter_core::convert_tabs(tabs, "Charts", config));
            };
            const Conversion by_url = [&](const converter_core::ConversionConfig& config, int run) {
                const std::string path = fmt::format("/{}-{}-{}", name, charts, run);
                server.page(path,
                            "<!DOCTYPE html><html><head><title>Charts</title></head><body><article><h1>Charts"
                            "</h1>" +
                                article(charts, kind, run) + "</article></body></html>");
                return book_path(converter_core::convert_urls({server.url(path)}, "Charts", nullptr, config));
            };
            for (const auto& [road, convert] : {std::pair{"tabs", by_tab}, std::pair{"urls", by_url}}) {
                const Book book = median_book(convert, runs);
                fmt::print("{:<6} {:<11} {:>6} {:>10.3f} {:>6} {:>12}\n", road, name, charts, book.seconds,
                           book.pngs, book.bytes);
            }
        }
    }
    return print_fresh_cpu(runs);
}
