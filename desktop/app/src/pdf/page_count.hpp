#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "infrastructure/app_error.hpp"

namespace quirevane::pdf {

// The page count the document's root page tree declares (its /Count; the tree is not walked).
// A file that cannot be read or parsed is Processing
// "读取 PDF 失败: {}" with the reader's text.
std::expected<std::uint32_t, infrastructure::AppError> count_pdf_pages(const std::filesystem::path& path);

}  // namespace quirevane::pdf
