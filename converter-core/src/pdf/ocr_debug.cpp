/*
 * Writes OCR results to dump files whose names combine a time stamp, a cleaned title and an
 * ending. Both save functions take the same path: `dump_path` creates the folder and builds the
 * name, the text is written in one go, and the location is logged and returned. A folder or write
 * failure comes back as a file error for the caller to handle. `debug_base_folder` picks a base
 * folder but creates nothing.
 */
#include "engine/pdf/ocr_debug.hpp"

#include <unicode/uchar.h>

#include <system_error>

#include "common/utf8_text.hpp"
#include "engine/engine_log.hpp"
#include "engine/pdf/file_write.hpp"
#include "engine/pdf/text_lines.hpp"

namespace converter_core::pdf {
namespace {

const std::string log_target = "quirevane::pdf::mistral_ocr";
constexpr std::size_t file_name_limit = 255;

// Wider than the decimal digits: letter numbers such as "Ⅷ" and other numbers such as "½" count
// too.
bool is_numeric(UChar32 code_point) {
    const auto type = u_charType(code_point);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::expected<std::filesystem::path, ConverterError> dump_path(const std::filesystem::path& base,
                                                               std::string_view title,
                                                               std::string_view ending) {
    const std::filesystem::path folder = ocr_dump_folder(base);
    std::error_code error;
    // A folder that already exists is no error here, so repeated dumps can share it.
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(file_error("Failed to create debug directory: " + error.message()));
    // The stamp counts whole seconds; the differing endings keep a reply and its Markdown apart
    // when both are saved within the same second.
    return folder / dump_file_name(dump_timestamp(std::time(nullptr)), title, ending);
}

}  // namespace

std::string sanitize_name_component(std::string_view text, std::optional<std::size_t> maximum) {
    std::string out;
    out.reserve(text.size());
    std::size_t read = 0;
    quirevane::common::for_each_code_point(text, [&](UChar32 code_point, std::string_view bytes) {
        // The maximum counts code points, not bytes. The walk itself goes on, but the remaining
        // characters add nothing.
        if (maximum && read >= *maximum) return;
        ++read;
        // An invalid byte arrives as a negative code point, so the sign is tested before the
        // Unicode property lookups. "Ab 1.2" becomes "Ab_1_2".
        const bool kept =
            code_point >= 0 && (code_point == '-' || u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC) ||
                                is_numeric(code_point));
        if (kept)
            out += bytes;
        else
            out += '_';
    });
    return out;
}

std::filesystem::path debug_base_folder(const std::optional<std::filesystem::path>& roaming_data,
                                        const std::optional<std::filesystem::path>& profile) {
    if (roaming_data) return *roaming_data / "Mossfell";
    if (profile) return *profile / ".quirevane";
    std::error_code error;
    // The overload with an error code reports a failure without throwing, which leaves "." as the
    // last resort.
    auto current = std::filesystem::current_path(error);
    if (!error) return current;
    return ".";
}

std::filesystem::path ocr_dump_folder(const std::filesystem::path& base) {
    return base / "debug" / "mistral_ocr";
}

std::string dump_timestamp(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    // The stamp takes 15 characters, eight for the date, "_" and six for the time, so the buffer
    // has room to spare.
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return std::string(text, length);
}

std::string dump_file_name(std::string_view timestamp, std::string_view title, std::string_view ending) {
    const std::string name = sanitize_name_component(title);
    const std::size_t fixed = timestamp.size() + 1 + ending.size();
    // Counted in bytes: a 15-byte stamp, "_" and the 14 bytes of "_response.json" make 30 and
    // leave 225 for the title. The comparison keeps the unsigned subtraction from wrapping round;
    // with no room left the title is cut to nothing, while stamp and ending stay whole.
    const std::size_t room = fixed < file_name_limit ? file_name_limit - fixed : 0;
    return std::string(timestamp) + "_" + std::string(cut_at_character_boundary(name, room)) +
           std::string(ending);
}

std::expected<std::filesystem::path, ConverterError> save_ocr_response_debug(
    const std::filesystem::path& base, std::string_view response_json, std::string_view title) {
    auto path = dump_path(base, title, "_response.json");
    if (!path) return path;
    if (auto written = write_whole_file(*path, response_json); !written)
        return std::unexpected(file_error("Failed to write JSON debug file: " + written.error()));
    engine_logger(log_target)->info("Saved Mistral OCR JSON response to: {}", path->string());
    return path;
}

std::expected<std::filesystem::path, ConverterError> save_ocr_markdown_debug(
    const std::filesystem::path& base, std::string_view markdown, std::string_view title) {
    auto path = dump_path(base, title, ".md");
    if (!path) return path;
    if (auto written = write_whole_file(*path, markdown); !written)
        return std::unexpected(file_error("Failed to write debug file: " + written.error()));
    engine_logger(log_target)->info("Saved Mistral OCR debug output to: {}", path->string());
    return path;
}

}  // namespace converter_core::pdf
