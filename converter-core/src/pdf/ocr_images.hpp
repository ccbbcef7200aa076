#pragma once

// Saves the pictures of the OCR pages into the work folder's image folder.

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/converter_error.hpp"
#include "engine/pdf/ocr_pages.hpp"

namespace converter_core::pdf {

// OCR picture id -> its Markdown destination, "images/<file name>", with the size it is shown at
// for a picture the program drew (drawn_picture_size.hpp).
using OcrImageMap = std::map<std::string, std::string>;

// Every picture is saved as "<UUID>_img_<n>.<ext>", n counting the pictures saved so far; the
// extension follows the picture's type (its bytes, else the data URL's media type). A picture
// that cannot be saved is logged and left out. Fails only when the folder cannot be created.
std::expected<OcrImageMap, ConverterError> save_ocr_images(const std::vector<OcrPageInput>& pages,
                                                           const std::filesystem::path& images_dir);

}  // namespace converter_core::pdf
