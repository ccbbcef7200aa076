#pragma once

#include <filesystem>
#include <vector>

#include "engine/conversion_config.hpp"
#include "test_files.hpp"

namespace converter_core::testing {

// One conversion's folders inside a scratch folder: out/ for the book, temp/ for work folders.
struct ConversionRun {
    ScratchFolder scratch;
    ConversionConfig config;

    explicit ConversionRun(bool keep_temp_files) {
        config.output_dir = scratch.path() / "out";
        config.temp_dir = scratch.path() / "temp";
        config.keep_temp_files = keep_temp_files;
        std::filesystem::create_directories(config.output_dir);
    }

    // The work folders left inside temp_dir.
    std::vector<std::filesystem::path> work_folders() const {
        std::vector<std::filesystem::path> folders;
        if (!std::filesystem::exists(config.temp_dir)) return folders;
        for (const auto& entry : std::filesystem::directory_iterator(config.temp_dir))
            folders.push_back(entry.path());
        return folders;
    }
};

}  // namespace converter_core::testing
