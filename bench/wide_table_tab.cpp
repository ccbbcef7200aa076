// Converts one tab holding a wide table (160 header cells of colspan="50" over 250 one-cell rows)
// on the tabs road, alone and then with a one-paragraph tab converted beside it, and prints the
// wall time of each conversion and the peak memory of the process. Beside the wide tab, the small
// one starts 2 s after it.
//
//   wide_table_tab

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/conversion_config.hpp"
#include "engine/tabs/tabs.hpp"
#include "wide_table.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Converts the tab into a book of its own under `folder`; the wall time in seconds.
double convert_one(const std::string& title, const std::string& content, const fs::path& folder) {
    converter_core::ConversionConfig config;
    config.output_dir = folder / "out";
    config.temp_dir = folder / "temp";
    fs::create_directories(config.output_dir);
    const auto start = Clock::now();
    const auto output =
        converter_core::convert_tabs({{title, "https://example.com/" + title, content, {}}}, title, config);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!output)
        fmt::print(stderr, "{}: {}\n", title, converter_core::display_converter_error(output.error()));
    return seconds;
}

}  // namespace

int main() {
    spdlog::set_level(spdlog::level::warn);
    const fs::path folder = fs::temp_directory_path() / fmt::format("wide-table-tab-{}", getpid());
    const std::string wide = quirevane::test_support::wide_table_html();
    const std::string small = "<p>One paragraph of a small tab, converted beside the wide one.</p>";
    fmt::print("wide tab: {} bytes of HTML\n", wide.size());

    fmt::print("small tab alone      {:8.3f} s\n", convert_one("small-alone", small, folder / "a"));
    fmt::print("wide tab alone       {:8.3f} s\n", convert_one("wide-alone", wide, folder / "b"));
    auto wide_beside =
        std::async(std::launch::async, [&] { return convert_one("wide", wide, folder / "c"); });
    // The small tab starts once the wide one is well inside its conversion.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double small_beside = convert_one("small", small, folder / "d");
    fmt::print("small tab beside it  {:8.3f} s\n", small_beside);
    fmt::print("wide tab beside it   {:8.3f} s\n", wide_beside.get());

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    fmt::print("peak memory          {:8.1f} MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    fs::remove_all(folder);
    return 0;
}
