#pragma once

// The engine's PDF text passes as the desktop program uses them: OCR pages to one Markdown text
// with formula placeholders, the formula pictures and their image tags, the unresolved formulas
// restored, and the debug copies of the OCR replies.

#include "engine/pdf/file_write.hpp"
#include "engine/pdf/formula_images.hpp"
#include "engine/pdf/formula_tags.hpp"
#include "engine/pdf/formulas.hpp"
#include "engine/pdf/ocr_debug.hpp"
#include "engine/pdf/text_lines.hpp"
#include "engine/pdf/text_passes.hpp"
