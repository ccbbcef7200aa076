/*
 * Writes a PDF in two passes. The first collects the object bodies, whose place in the list fixes
 * their numbers; the second joins them and notes where each begins, so the cross-reference table
 * can point there.
 */
#include "pdf_fixture.hpp"

#include <fmt/format.h>

#include <vector>

namespace quirevane::e2e_tests {

std::string small_pdf(int pages) {
    // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content stream per page.
    std::vector<std::string> objects;
    std::string kids;
    // Pages take the even numbers from 4 and their streams the odd ones after them: three pages
    // give "4 0 R 6 0 R 8 0 R ", with streams 5, 7 and 9.
    for (int page = 0; page < pages; ++page) kids += fmt::format("{} 0 R ", 4 + 2 * page);
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int page = 0; page < pages; ++page) {
        objects.push_back(fmt::format(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
            "/Contents {} 0 R >>",
            5 + 2 * page));
        const std::string text = fmt::format("BT /F1 18 Tf 72 720 Td (Page {}) Tj ET", page + 1);
        objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", text.size(), text));
    }

    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the byte position of its "N 0 obj" line.
        offsets.push_back(pdf.size());
        pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    }
    const std::size_t xref = pdf.size();
    // Entry 0 heads the free list, hence the extra one: 9 objects make 10 entries. Each entry must
    // be exactly 20 bytes, so the space before the newline counts.
    pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
    for (const std::size_t offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
    pdf +=
        fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
    return pdf;
}

}  // namespace quirevane::e2e_tests
