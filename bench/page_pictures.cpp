// Converts one page holding N pictures through the URL list, several times for each N, and
// prints the median, fastest and slowest wall time of a conversion. The page comes from a test
// page server; the pictures come from Python's http.server on 127.0.0.1, a small server that
// accepts connections one by one from a queue of five and closes each after its answer, as
// many simple picture hosts do. Loopback pictures arrive at once, so the time should grow
// little with N; a burst of connections beyond the server's queue shows as a second more.
//
//   page_pictures [runs per count, default 5]

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "common/base64.hpp"
#include "common/net/http_client.hpp"
#include "engine/urls/url_list_conversion.hpp"
#include "page_server.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMostPictures = 60;

// A 1x1 PNG.
constexpr const char* kPixelPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAAAXNSR0IArs4c6QAAAAxJREFUCJljOCGnAQACwAEPj12sDwAAAABJRU5E"
    "rkJggg==";

std::string page_with_pictures(int pictures, int picture_port) {
    std::string body;
    for (int i = 0; i < 3; ++i)
        body +=
            "<p>The harbour wakes early, with gulls, nets and the smell of tar, and the boats go out one "
            "by one while the town is still asleep.</p>";
    for (int i = 0; i < pictures; ++i)
        body += fmt::format("<p><img src=\"http://127.0.0.1:{}/{}.png\" alt=\"{}\"></p>", picture_port, i, i);
    return "<!DOCTYPE html><html><head><title>Pictures</title></head><body><article><h1>Pictures</h1>" +
           body + "</article></body></html>";
}

struct Figures {
    double median = 0;
    double fastest = 0;
    double slowest = 0;
};

Figures figures_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const auto pixel = quirevane::common::decode_base64_strict(kPixelPng);
    if (!pixel) return 1;
    const fs::path work = fs::temp_directory_path() / fmt::format("quirevane-page-pictures-{}", ::getpid());
    const fs::path pictures = work / "pictures";
    fs::create_directories(pictures);
    for (int i = 0; i < kMostPictures; ++i) {
        std::ofstream(pictures / fmt::format("{}.png", i), std::ios::binary)
            .write(reinterpret_cast<const char*>(pixel->data()), static_cast<std::streamsize>(pixel->size()));
    }

    const int picture_port = quirevane::test_support::free_loopback_port();
    const char* path_variable = std::getenv("PATH");
    const quirevane::test_support::ChildProcess picture_server(
        {"python3", "-m", "http.server", std::to_string(picture_port), "--bind", "127.0.0.1", "--directory",
         pictures.string()},
        {{"PATH", path_variable ? path_variable : "/usr/bin:/bin"}});
    // Started when it serves its first picture.
    const quirevane::common::HttpClient probe(std::chrono::seconds(1));
    const std::string first_picture = fmt::format("http://127.0.0.1:{}/0.png", picture_port);
    const auto started_waiting = Clock::now();
    for (auto answer = probe.get(first_picture); !answer || answer->status != 200;
         answer = probe.get(first_picture)) {
        if (Clock::now() - started_waiting > std::chrono::seconds(20)) {
            fmt::print(stderr, "python3 -m http.server did not start\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    quirevane::test_support::PageServer server;
    spdlog::set_level(spdlog::level::warn);
    fmt::print("{:>8} {:>10} {:>10} {:>10}\n", "pictures", "median s", "fastest s", "slowest s");
    for (const int count : {5, 10, 30, kMostPictures}) {
        const std::string path = fmt::format("/page/{}", count);
        server.page(path, page_with_pictures(count, picture_port));
        std::vector<double> walls;
        for (int run = 0; run < runs; ++run) {
            converter_core::ConversionConfig config;
            config.output_dir = work / "out";
            config.temp_dir = work / "temp";
            fs::create_directories(config.output_dir);
            const auto started = Clock::now();
            const auto output = converter_core::convert_urls({server.url(path)}, "Pictures", nullptr, config);
            walls.push_back(std::chrono::duration<double>(Clock::now() - started).count());
            fs::remove_all(config.output_dir);
            fs::remove_all(config.temp_dir);
            if (!output || !output->url_results.at(0).success) {
                fmt::print(stderr, "conversion of {} pictures failed\n", count);
                return 1;
            }
        }
        const Figures wall = figures_of(walls);
        fmt::print("{:>8} {:>10.3f} {:>10.3f} {:>10.3f}\n", count, wall.median, wall.fastest, wall.slowest);
    }
    fs::remove_all(work);
    return 0;
}
