// Builds a book of 200 chapters of about 20 KB of HTML each with 200 JPEG and WebP pictures and
// prints the wall time and peak memory of the build, beside the time `zip -6` takes to compress
// the same files. Then times the packing step alone: the EPUB builder writing the chapters already
// normalised and the pictures already collected, beside `zip -6` on those same files.

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/ebook_processor.hpp"
#include "engine/epub/epub_documents.hpp"
#include "engine/epub/epub_generator.hpp"
#include "engine/epub/epub_package.hpp"
#include "epub_check.hpp"
#include "peak_memory.hpp"

namespace {

// Also the number of pictures, since each chapter gets one of its own.
constexpr int chapter_count = 200;
constexpr int picture_width = 800;
constexpr int picture_height = 600;

// Makes an 800 by 600 RGB picture, 1,440,000 bytes with no padding between rows, which is the
// layout both encoders in write_picture are told to expect. Smooth gradients carry random noise in
// green and blue, so the encoders have detail to store, and one random shift per picture moves the
// red gradient.
std::vector<std::uint8_t> picture_pixels(std::mt19937& random) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(picture_width) * picture_height * 3);
    std::uniform_int_distribution<int> noise(0, 40);
    const int shift = noise(random);
    for (int y = 0; y < picture_height; ++y) {
        for (int x = 0; x < picture_width; ++x) {
            // Three bytes per pixel, row by row: x = 2, y = 1 starts at (800 + 2) * 3 = 2406.
            auto* pixel = &rgb[(static_cast<std::size_t>(y) * picture_width + x) * 3];
            // Wraps round at 256, so with a shift of 10 the column x = 300 gets 310 % 256 = 54.
            pixel[0] = static_cast<std::uint8_t>((x + shift) % 256);
            pixel[1] = static_cast<std::uint8_t>((y * 2 + noise(random)) % 256);
            pixel[2] = static_cast<std::uint8_t>(((x ^ y) + noise(random)) % 256);
        }
    }
    return rgb;
}

void write_file(const std::filesystem::path& path, const void* data, std::size_t size) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before later steps measure, read or compress it.
    std::ofstream(path, std::ios::binary)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Even indexes become JPEG and odd ones WebP, so indexes 1 to 200 give 100 of each. The bare file
// name is returned; chapter_html puts the images folder in front of it.
std::string write_picture(const std::filesystem::path& images, int index, std::mt19937& random) {
    const auto rgb = picture_pixels(random);
    if (index % 2 == 0) {
        tjhandle encoder = tjInitCompress();
        // A null buffer with size 0 makes TurboJPEG allocate the output itself. It must be
        // released with tjFree, and not before the file has been written.
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        tjCompress2(encoder, rgb.data(), picture_width, 0, picture_height, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                    80, 0);
        const std::string name = fmt::format("picture_{:03}.jpg", index);
        write_file(images / name, jpeg, size);
        tjFree(jpeg);
        tjDestroy(encoder);
        return name;
    }
    // The WebP encoder likewise allocates the output and returns its size; WebPFree releases it
    // after the write.
    std::uint8_t* webp = nullptr;
    const std::size_t size =
        WebPEncodeRGB(rgb.data(), picture_width, picture_height, picture_width * 3, 75, &webp);
    const std::string name = fmt::format("picture_{:03}.webp", index);
    write_file(images / name, webp, size);
    WebPFree(webp);
    return name;
}

// The picture's address is relative to the chapter file, so it resolves because the chapters are
// written next to the images folder.
std::string chapter_html(int index, const std::string& picture) {
    static const std::string sentence =
        "The quick brown fox jumps over the lazy dog while the committee debates the <em>finer</em> points "
        "of "
        "<a href=\"https://example.test/page\">procedure</a> and <strong>order</strong>. ";
    std::string body = fmt::format("<h1>Chapter {}</h1>\n<p><img src=\"images/{}\" alt=\"picture {}\"></p>\n",
                                   index, picture, index);
    int paragraph = 0;
    // The size is tested before each round, so the body ends at 20,000 bytes or slightly more and
    // never stops in the middle of a paragraph.
    while (body.size() < 20'000) {
        // The first section heading comes before paragraph 5, then 11, 17 and so on; lists come
        // before 8, 17 and so on, so paragraph 17 gets both.
        if (paragraph % 6 == 5) body += fmt::format("<h2>Section {}.{}</h2>\n", index, paragraph);
        if (paragraph % 9 == 8)
            body += "<ul><li>first item</li><li>second <code>item</code></li><li>third</li></ul>\n";
        body += "<p>";
        for (int i = 0; i < 4; ++i) body += sentence;
        body += "</p>\n";
        ++paragraph;
    }
    return fmt::format(
        "<!DOCTYPE html>\n<html><head><meta charset=\"UTF-8\"><title>Chapter "
        "{}</title></head><body>\n{}</body></html>\n",
        index, body);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The time includes starting the zip process. The archive must lie outside the folder, as both
// callers arrange, or zip would meet its own output while walking it. A failed run is reported on
// stderr, but its time is still returned.
double zip_seconds(const std::filesystem::path& archive, const std::filesystem::path& folder) {
    const auto started = std::chrono::steady_clock::now();
    const auto zipped =
        quirevane::test_support::run_program({"zip", "-6", "-r", "-q", archive.string(), folder.string()});
    const double seconds = seconds_since(started);
    if (zipped.exit_code != 0) std::fprintf(stderr, "zip exited with %d\n", zipped.exit_code);
    return seconds;
}

struct PackingInput {
    std::vector<converter_core::EpubChapter> chapters;
    converter_core::ImageMap images;
};

// The chapters normalised and the pictures collected as the HTML writer does before it packs;
// the same chapter documents and pictures are written into `folder` for zip.
PackingInput prepare_packing(const std::vector<std::filesystem::path>& chapter_files,
                             const std::filesystem::path& work, const std::filesystem::path& folder) {
    PackingInput input;
    // Filled from every chapter before the pictures are collected, so one collection serves the
    // whole book.
    converter_core::ImageReferences references;
    // Has to exist before pictures are copied, because neither copy_file nor an output stream
    // creates missing folders.
    std::filesystem::create_directories(folder / "images");
    for (std::size_t i = 0; i < chapter_files.size(); ++i) {
        std::ifstream in(chapter_files[i], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        references.add_from(text);
        input.chapters.push_back({converter_core::html_chapter_title(text, chapter_files[i]),
                                  converter_core::normalized_chapter_html(text),
                                  1,
                                  {}});
        // Built from the entry just added, so zip compresses the same title and normalised HTML
        // that the EPUB builder is given.
        const std::string document =
            converter_core::chapter_xhtml(input.chapters.back().title, input.chapters.back().html);
        // The names count from 1 while the loop counts from 0.
        write_file(folder / converter_core::chapter_file_name(i + 1), document.data(), document.size());
    }
    input.images = converter_core::collect_image_resources(work, references);
    for (const auto& [reference, resource] : input.images) {
        // A picture is held either as a path to a file or as bytes in memory, so zip's copy is
        // made by copying the file or by writing the bytes out.
        if (resource.file) {
            std::filesystem::copy_file(*resource.file, folder / reference);
        } else {
            write_file(folder / reference, resource.data.data(), resource.data.size());
        }
    }
    return input;
}

}  // namespace

int main() {
    // Keeps log messages below warning level out of the output and out of the timed steps.
    spdlog::set_level(spdlog::level::warn);
    // The random number gives each run its own folder, so two runs do not mix their files.
    const auto root = std::filesystem::temp_directory_path() /
                      fmt::format("quirevane-epub-bench-{}", std::random_device()());
    const auto work = root / "work";
    std::filesystem::create_directories(work / "images");
    // A fixed seed makes every run build the same pictures, so times can be compared between runs.
    // The one generator is passed on by reference, so its state advances and the pictures differ
    // from one another.
    std::mt19937 random(42);
    std::vector<std::filesystem::path> chapters;
    for (int i = 1; i <= chapter_count; ++i) {
        const std::string picture = write_picture(work / "images", i, random);
        const auto path = work / fmt::format("chapter_{}.html", i);
        const std::string html = chapter_html(i, picture);
        write_file(path, html.data(), html.size());
        chapters.push_back(path);
    }
    // Summed before the build, so that nothing the conversion may write is counted as input.
    std::uintmax_t input_bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work)) {
        if (entry.is_regular_file()) input_bytes += entry.file_size();
    }
    // A peak never falls, so this shows what making the input had already reached; a build that
    // stays below it leaves the figure unchanged.
    const long memory_before = peak_memory_kib();

    const auto started = std::chrono::steady_clock::now();
    const converter_core::ConversionConfig config{root / "out", root / "temp", false};
    auto book =
        converter_core::convert_multiple_html_to_epub(chapters, "Benchmark", "benchmark.epub", config);
    const std::chrono::duration<double> build_time = std::chrono::steady_clock::now() - started;
    if (!book) {
        std::fprintf(stderr, "build failed: %s\n",
                     converter_core::display_converter_error(book.error()).c_str());
        return 1;
    }
    const long memory_after = peak_memory_kib();

    // The same files, compressed by zip at level 6.
    std::filesystem::remove(work / "content.html");
    const double zip_time = zip_seconds(root / "same-files.zip", work);

    // The packing step alone, on files already normalised and collected.
    PackingInput packing = prepare_packing(chapters, work, root / "packed");
    const auto packing_started = std::chrono::steady_clock::now();
    auto package = converter_core::EpubPackage::open("Benchmark", false, {}, root / "out", "packing.epub");
    // The chapters and pictures are moved into the package, so packing must not be used after
    // this. If opening failed, its error is passed on, and the single check below covers both
    // steps.
    auto packed = package ? package->finish(std::move(packing.chapters), std::move(packing.images))
                          : std::unexpected(package.error());
    const double packing_time = seconds_since(packing_started);
    if (!packed) {
        std::fprintf(stderr, "packing failed: %s\n",
                     converter_core::display_converter_error(packed.error()).c_str());
        return 1;
    }
    const double packed_zip_time = zip_seconds(root / "packed-files.zip", root / "packed");

    fmt::print("input: {} chapters, {} pictures, {:.1f} MB\n", chapter_count, chapter_count,
               input_bytes / 1e6);
    // The book's size is read from the finished file, so this has to come before the folder is
    // removed.
    fmt::print("epub build: {:.3f} s wall, book {:.1f} MB, peak memory {:.1f} MB (before build {:.1f} MB)\n",
               build_time.count(), std::filesystem::file_size(*book) / 1e6, memory_after / 1024.0,
               memory_before / 1024.0);
    fmt::print("zip -6 of the same files: {:.3f} s wall\n", zip_time);
    // Above 1 the build is slower than zip: 3 s against 2 s gives 1.50.
    fmt::print("ratio: {:.2f}\n", build_time.count() / zip_time);
    fmt::print("packing alone: {:.3f} s wall, book {:.1f} MB\n", packing_time,
               std::filesystem::file_size(*packed) / 1e6);
    fmt::print("zip -6 of the packed files: {:.3f} s wall\n", packed_zip_time);
    fmt::print("packing ratio: {:.2f}\n", packing_time / packed_zip_time);
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed clean-up does not spoil a
    // finished run.
    std::filesystem::remove_all(root, ignored);
    return 0;
}
