#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/formulas.hpp"
#include "records/json/record_descriptor.hpp"
#include "records/tab_info.hpp"

namespace quirevane::records {

// Argument `request` of convert_tabs_to_epub.
struct TabsRequest {
    std::vector<TabInfo> tabs;
    std::string ebook_title;
};

// Argument `request` of convert_urls_to_epub, and the body of POST /api/urls.
struct UrlsRequest {
    std::vector<std::string> urls;
    std::string ebook_title;

    bool operator==(const UrlsRequest&) const = default;
};

// Argument `request` of convert_pdf_to_epub.
struct PdfRequest {
    std::string pdf_path;
    std::string ebook_title;
    std::optional<std::string> ebook_author;
    std::uint32_t start_page = 0;
    std::uint32_t end_page = 0;
    bool render_formulas = false;
    std::optional<std::vector<FormulaData>> formulas;
};

template <>
struct RecordDescription<TabsRequest> {
    static constexpr auto descriptor =
        describe<TabsRequest>("TabsRequest", required("tabs", &TabsRequest::tabs),
                              required("ebook_title", &TabsRequest::ebook_title));
};

template <>
struct RecordDescription<UrlsRequest> {
    static constexpr auto descriptor =
        describe<UrlsRequest>("UrlsRequest", required("urls", &UrlsRequest::urls),
                              required("ebook_title", &UrlsRequest::ebook_title));
};

template <>
struct RecordDescription<PdfRequest> {
    static constexpr auto descriptor = describe<PdfRequest>(
        "PdfRequest", required("pdf_path", &PdfRequest::pdf_path),
        required("ebook_title", &PdfRequest::ebook_title),
        optional("ebook_author", &PdfRequest::ebook_author), required("start_page", &PdfRequest::start_page),
        required("end_page", &PdfRequest::end_page),
        required("render_formulas", &PdfRequest::render_formulas),
        optional("formulas", &PdfRequest::formulas));
};

// Why a body of POST /api/urls was refused: the HTTP status (415, 400 or 422) and the plain-text body.
struct BodyRejection {
    int status = 0;
    std::string text;
};

// Reads the body of POST /api/urls. `content_type` is the request's Content-Type header (empty when absent).
std::expected<UrlsRequest, BodyRejection> parse_urls_request_body(std::string_view content_type,
                                                                  std::string_view body);

}  // namespace quirevane::records
