/*
 * Reads a PDF's declared page count through qpdf and turns each failure, thrown or detected here,
 * into one kind of error with a shared prefix.
 */
#include "pdf/page_count.hpp"

#include <exception>
#include <limits>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>

namespace quirevane::pdf {

namespace {

infrastructure::AppError read_failure(const std::string& reason) {
    return {infrastructure::AppErrorKind::Processing, "读取 PDF 失败: " + reason};
}

}  // namespace

std::expected<std::uint32_t, infrastructure::AppError> count_pdf_pages(const std::filesystem::path& path) {
    // This check runs outside the try block, so it uses the overload that reports through an error
    // code. If the check itself fails, the path goes on to the reader.
    std::error_code type_error;
    if (std::filesystem::is_directory(path, type_error))
        return std::unexpected(read_failure("Is a directory"));
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        // The reader takes what it needs from the file, so a large file is not held in memory.
        document.processFile(path.c_str());
        QPDFObjectHandle count = document.getRoot().getKey("/Pages").getKey("/Count");
        if (!count.isInteger()) return std::unexpected(read_failure("the page tree declares no page count"));
        const long long pages = count.getIntValue();
        // Checked before narrowing: 4294967296 would otherwise become 0 in the cast.
        if (pages < 0 || pages > std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(read_failure("the page tree declares an impossible page count"));
        return static_cast<std::uint32_t>(pages);
    } catch (const std::exception& error) {
        // Exceptions from qpdf end here, so callers see them as an error value.
        return std::unexpected(read_failure(error.what()));
    }
}

}  // namespace quirevane::pdf
