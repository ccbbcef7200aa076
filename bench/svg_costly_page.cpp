// Measures a page of the costly SVG pictures of the tests (each class many times over the budget,
// the endless ones of the drawing tests) converted as a tab: each is drawn once within the CPU
// bound of a drawing, so the conversion's time follows that bound (at most a few drawings run at
// once), not the machine's load. Prints the wall time and the pictures kept, drawn and dropped.
//
//   bench/svg_costly_page

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "book_entries.hpp"
#include "common/base64.hpp"
#include "engine/conversion_config.hpp"
#include "engine/converter_error.hpp"
#include "engine/tabs/tabs.hpp"
#include "scratch_folder.hpp"
#include "svg_pictures.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> costly_pictures() {
    std::vector<std::string> pictures;
    for (const auto& picture : quirevane::test_support::costly_svg_classes(20))
        pictures.push_back(picture.svg);
    for (const auto& factor : quirevane::test_support::growing_svg_factors()) {
        for (std::string_view endless : {"glyphs", "text spans", "gradient stops", "nested blend groups",
                                         "texts of their own font sizes"})
            if (factor.name == endless) pictures.push_back(factor.picture(factor.costly * 10));
    }
    pictures.push_back(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"30\"><filter id=\"t\"><feTurbulence "
        "baseFrequency=\"0.001\" numOctaves=\"100000\"/></filter><rect width=\"30000\" height=\"30000\" "
        "filter=\"url(#t)\"/></svg>");
    return pictures;
}

}  // namespace

int main() {
    spdlog::set_level(spdlog::level::err);
    const std::vector<std::string> pictures = costly_pictures();
    std::string content = "<p>A page of costly drawings.</p>";
    for (std::size_t i = 0; i < pictures.size(); ++i)
        content += fmt::format("<p><img src=\"data:image/svg+xml;base64,{}\" alt=\"costly {}\"></p>",
                               quirevane::common::encode_base64(pictures[i]), i + 1);
    quirevane::test_support::ScratchFolder scratch;
    converter_core::ConversionConfig config;
    config.output_dir = scratch.path() / "out";
    config.temp_dir = scratch.path() / "temp";
    std::filesystem::create_directories(config.output_dir);
    const auto start = Clock::now();
    const auto output = converter_core::convert_tabs(
        {{"Costly", "https://bench.example/costly", content, {}}}, "Costly", config);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!output) {
        fmt::print("conversion failed: {}\n", converter_core::display_converter_error(output.error()));
        return 1;
    }
    const auto entries = quirevane::test_support::read_book_entries(output->epub_path);
    std::size_t svgs = 0;
    std::size_t pngs = 0;
    if (entries) {
        for (const auto& entry : *entries) {
            if (!entry.first.starts_with("OEBPS/images/")) continue;
            svgs += entry.first.ends_with(".svg") ? 1 : 0;
            pngs += entry.first.ends_with(".png") ? 1 : 0;
        }
    }
    fmt::print("{} costly pictures: {:.1f} s; {} kept as SVG, {} drawn as PNG, {} dropped\n", pictures.size(),
               seconds, svgs, pngs, pictures.size() - svgs - pngs);
    return 0;
}
