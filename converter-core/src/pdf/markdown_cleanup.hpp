#pragma once

// The joined OCR Markdown's HTML clean-up and the image links pointed at the saved pictures.

#include <string>
#include <string_view>

#include "engine/pdf/ocr_images.hpp"

namespace converter_core::pdf {

// Line-break tags become hard breaks, paragraph, division, span and sectioning tags are dropped
// or replaced, bold and italic tags become Markdown emphasis.
std::string replace_html_tags(std::string_view markdown);

// Line-break tags become hard breaks, paragraph, division, span and sectioning tags are dropped
// or replaced, bold and italic tags become Markdown emphasis, runs of three or more line feeds
// become one blank line; then the hard-break pass.
std::string clean_ocr_markdown(std::string_view markdown);

// Every "![alt](<id>)" of a saved picture points at its file; links to anything else are
// reported once and then, like raw picture elements, replaced by their alternative text.
std::string rewrite_image_links(std::string_view markdown, const OcrImageMap& images);

}  // namespace converter_core::pdf
