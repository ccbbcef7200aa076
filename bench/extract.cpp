// Times the readable-article extractor: every .html file of the folder given on the command line
// is extracted 20 times; prints each file's size, median time and pages per second.
//
//   bench/extract <folder-of-html-files>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/net/charset_decoding.hpp"
#include "engine/readability/readability.hpp"

namespace {

// Must stay even, because the median is taken as the mean of the two middle times.
constexpr int kRepeats = 20;

// Reads the raw bytes and decodes them with no charset given from outside. It runs before the
// timed loop, so neither step counts in the extraction time.
std::string read_page(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return quirevane::common::decode_page_text(text.str(), std::nullopt);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: {} <folder of .html files>\n", argv[0]);
        return 2;
    }
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // If the folder cannot be opened the iterator is at its end at once, so the loop is skipped
    // and the error is reported below. Subfolders are not searched.
    for (const auto& entry : std::filesystem::directory_iterator(argv[1], error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".html") files.push_back(entry.path());
    }
    if (error) {
        fmt::print(stderr, "cannot read {}: {}\n", argv[1], error.message());
        return 1;
    }
    // Directory order is unspecified; sorting keeps the rows in the same order on every run.
    std::sort(files.begin(), files.end());

    fmt::print("{:<40} {:>10} {:>12} {:>12}\n", "file", "KiB", "median ms", "pages/s");
    for (const auto& file : files) {
        const std::string html = read_page(file);
        std::vector<double> milliseconds;
        bool failed = false;
        for (int i = 0; i < kRepeats; ++i) {
            const auto start = std::chrono::steady_clock::now();
            auto article =
                converter_core::readability::extract_article(html, "https://bench.example/page.html");
            const auto end = std::chrono::steady_clock::now();
            // One run without an article is enough to mark the file, though its time still counts.
            failed = failed || !article;
            milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        std::sort(milliseconds.begin(), milliseconds.end());
        // With 20 sorted times these are indexes 9 and 10. A median keeps a single slow run from
        // shifting the figure.
        const double median = (milliseconds[kRepeats / 2 - 1] + milliseconds[kRepeats / 2]) / 2;
        // Pages per second follow from the median in milliseconds: 4 ms gives 250.
        fmt::print("{:<40} {:>10.1f} {:>12.3f} {:>12.1f}{}\n", file.filename().string(), html.size() / 1024.0,
                   median, 1000.0 / median, failed ? "  (no article)" : "");
    }
    return 0;
}
