// Serves a folder of HTML pages (and the files they refer to) on 127.0.0.1, converts every HTML
// page of it as one URL list into one book, and prints the wall time, pages per second and the
// peak memory of the process. Each file is read from disk when it is asked for, so the peak
// memory is the engine's and not that of a copy of the folder.
//
//   url_book <folder with .html pages> [output folder]

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/ascii_text.hpp"
#include "engine/urls/url_list_conversion.hpp"
#include "page_server.hpp"

namespace fs = std::filesystem;

namespace {

std::string content_type_of(const fs::path& file) {
    static const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                             {".htm", "text/html; charset=utf-8"},
                                                             {".png", "image/png"},
                                                             {".jpg", "image/jpeg"},
                                                             {".jpeg", "image/jpeg"},
                                                             {".gif", "image/gif"},
                                                             {".webp", "image/webp"},
                                                             {".svg", "image/svg+xml"},
                                                             {".css", "text/css"}};
    const std::string extension = quirevane::common::lower_ascii(file.extension().string());
    const auto found = types.find(extension);
    return found == types.end() ? "application/octet-stream" : found->second;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool is_page(const fs::path& file) {
    const std::string type = content_type_of(file);
    return type.rfind("text/html", 0) == 0;
}

// The run's own folder (scratch work, and the book when no output folder is given), removed
// when the run ends, whichever way it ends.
class RunFolder {
public:
    explicit RunFolder(fs::path path) : path_(std::move(path)) {}
    ~RunFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !fs::is_directory(argv[1])) {
        std::fprintf(stderr, "usage: %s <folder with .html pages> [output folder]\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    const RunFolder work_root(fs::temp_directory_path() / fmt::format("quirevane-url-book-{}", ::getpid()));
    converter_core::ConversionConfig config;
    config.output_dir = argc > 2 ? fs::path(argv[2]) : work_root.path() / "out";
    config.temp_dir = work_root.path() / "temp";
    fs::create_directories(config.output_dir);

    quirevane::test_support::PageServer server;
    std::vector<std::string> urls;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const std::string path = "/" + fs::relative(file, folder).generic_string();
        server.route(
            path, [file, type = content_type_of(file)](const httplib::Request&, httplib::Response& response) {
                quirevane::test_support::answer(response, 200, read_file(file), type);
            });
        if (is_page(file)) urls.push_back(server.url(path));
    }
    if (urls.empty()) {
        std::fprintf(stderr, "no .html pages in %s\n", folder.c_str());
        return 2;
    }

    // Warnings and errors only: the per-page records would flood the figures.
    spdlog::set_level(spdlog::level::warn);
    const auto started = std::chrono::steady_clock::now();
    const auto output = converter_core::convert_urls(urls, "URL book benchmark", nullptr, config);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (!output) {
        std::fprintf(stderr, "conversion failed: %s\n",
                     converter_core::display_converter_error(output.error()).c_str());
        return 1;
    }
    const auto succeeded = std::count_if(output->url_results.begin(), output->url_results.end(),
                                         [](const auto& result) { return result.success; });
    fmt::print("pages:             {} ({} converted, {} failed)\n", urls.size(), succeeded,
               urls.size() - succeeded);
    fmt::print("book:              {} ({} bytes)\n", output->epub_path, fs::file_size(output->epub_path));
    fmt::print("wall time:         {:.3f} s\n", elapsed.count());
    fmt::print("pages per second:  {:.1f}\n", static_cast<double>(urls.size()) / elapsed.count());
    fmt::print("peak memory (RSS): {:.1f} MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
