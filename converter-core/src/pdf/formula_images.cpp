/*
 * Turns the rendered formulas into PNG files and returns which hash got which file name. Each
 * record passes the duplicate, data and hash checks before it is decoded and written; a record
 * that fails is logged and left out of the map, so the caller can tell from a missing hash that
 * there is no image.
 */
#include "engine/pdf/formula_images.hpp"

#include <set>
#include <string_view>
#include <system_error>

#include "common/base64.hpp"
#include "engine/engine_log.hpp"
#include "engine/pdf/file_write.hpp"
#include "engine/pdf/formulas.hpp"

namespace converter_core::pdf {
namespace {

const std::string log_target = "quirevane::pdf::formula_renderer";

// Decodes before the file is opened, so bad Base64 leaves no empty file behind. Despite its name,
// the `svg` field holds the PNG data.
std::expected<void, ConverterError> write_png(const FormulaData& formula, const std::filesystem::path& path) {
    auto bytes = quirevane::common::decode_base64_strict(formula.svg);
    if (!bytes) return std::unexpected(processing_error("Failed to decode PNG base64: " + bytes.error()));
    const std::string_view data(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto written = write_whole_file(path, data); !written)
        return std::unexpected(file_error("Failed to save PNG: " + written.error()));
    return {};
}

}  // namespace

std::expected<FormulaImageMap, ConverterError> save_formula_pngs(const std::vector<FormulaData>& formulas,
                                                                 const std::filesystem::path& images_dir) {
    std::error_code error;
    // A folder that already exists is no error here, and the error code overload reports failure
    // without throwing.
    std::filesystem::create_directories(images_dir, error);
    if (error) return std::unexpected(file_error("Failed to create images directory: " + error.message()));
    const auto log = engine_logger(log_target);
    std::set<std::string> saved;
    FormulaImageMap images;
    for (const auto& formula : formulas) {
        // A hash gets in here only after its file was written, so a record that failed does not
        // keep a later one with the same hash from being tried.
        if (saved.contains(formula.hash)) {
            log->debug("Skipping duplicate formula hash: {}", formula.hash);
            continue;
        }
        if (formula.svg.empty()) {
            log->warn("Skipping formula '{}': no PNG data (frontend rendering failed)", formula.latex);
            continue;
        }
        // The hash arrives with the caller's list and names a file: only the hash form is let
        // through, so no record can write outside the folder.
        if (!is_formula_hash(formula.hash)) {
            log->warn("Skipping formula '{}': its hash is not a formula hash", formula.latex);
            continue;
        }
        const std::string file_name = "formula_" + formula.hash + ".png";
        if (auto written = write_png(formula, images_dir / file_name); !written) {
            log->warn("Failed to save PNG for formula '{}': {}. Skipping.", formula.latex,
                      display_converter_error(written.error()));
            continue;
        }
        log->debug("Saved formula image: {} ({}) - {}", file_name, formula.is_block ? "block" : "inline",
                   formula.latex);
        // Both containers are filled only after a successful write, so every name in the map
        // stands for a file that was written.
        images.emplace(formula.hash, file_name);
        saved.insert(formula.hash);
    }
    log->info("Saved {} formula images (from {} formulas)", images.size(), formulas.size());
    return images;
}

}  // namespace converter_core::pdf
