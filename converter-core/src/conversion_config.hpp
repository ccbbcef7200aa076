#pragma once

#include <filesystem>
#include <string>

namespace converter_core {

// Output and scratch settings of one conversion, built fresh by the caller for every conversion.
struct ConversionConfig {
    std::filesystem::path output_dir;  // the folder the EPUB is written into
    std::filesystem::path temp_dir;    // absolute; each conversion makes its own fresh folder inside
    bool keep_temp_files = false;      // leave the conversion's scratch folder in place at the end
    std::string author;                // written as the creator of a Markdown book; empty: none
};

}  // namespace converter_core
