/*
 * Builds a PDF in memory through qpdf and writes it to disk in one call. Each page gets its own
 * content stream and resources, while one font object serves them all.
 */
#pragma once

// Small real PDF files for the tests, written by qpdf.

#include <filesystem>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>

namespace quirevane::pdf::test_files {

// A document of `pages` letter-sized pages, each with one line of text.
inline void write_pdf(const std::filesystem::path& path, int pages) {
    QPDF document;
    document.emptyPDF();
    QPDFPageDocumentHelper helper(document);
    // Being indirect, the font is stored once and each page's resources merely refer to it.
    QPDFObjectHandle font = document.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    for (int page = 1; page <= pages; ++page) {
        // The text starts 72 points from the left and 792 - 720 = 72 below the top. The name F1
        // must match the key in the font dictionary below.
        QPDFObjectHandle content = QPDFObjectHandle::newStream(
            &document, "BT /F1 18 Tf 72 720 Td (Page " + std::to_string(page) + ") Tj ET\n");
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        resources.replaceKey("/Font", fonts);
        QPDFObjectHandle dictionary = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
        dictionary.replaceKey("/Contents", content);
        dictionary.replaceKey("/Resources", resources);
        // False appends, so page order follows the printed numbers.
        helper.addPage(document.makeIndirectObject(dictionary), false);
    }
    QPDFWriter writer(document, path.c_str());
    writer.write();
}

}  // namespace quirevane::pdf::test_files
