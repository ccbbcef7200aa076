/*
 * Decides whether an HTTP body is an acceptable URL request, in three steps that each have their
 * own status: the media type (415), the JSON syntax (400) and the shape of the record (422). The
 * order matters, since each later step relies on the earlier one having passed.
 */
#include "records/conversion_requests.hpp"

#include "common/ascii_text.hpp"
#include "records/json/json_io.hpp"

namespace quirevane::records {
namespace {

// Strips spaces and tabs only. The result is a view into the argument and lives no longer than
// that text.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// application/json or application/<subtype>+json, parameters allowed, case-insensitive.
bool is_json_media_type(std::string_view content_type) {
    // Without a ';' find gives npos and substr takes the whole header. "Application/JSON ;
    // charset=utf-8" becomes "application/json".
    const std::string essence =
        quirevane::common::lower_ascii(trim(content_type.substr(0, content_type.find(';'))));
    const auto slash = essence.find('/');
    // An empty header has no slash, so a request without a Content-Type is refused with 415.
    if (slash == std::string::npos || essence.substr(0, slash) != "application") return false;
    const std::string_view subtype = std::string_view(essence).substr(slash + 1);
    // The length test refuses a bare "+json" with nothing before the plus; "vnd.api+json" passes.
    return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

}  // namespace

std::expected<UrlsRequest, BodyRejection> parse_urls_request_body(std::string_view content_type,
                                                                  std::string_view body) {
    if (!is_json_media_type(content_type)) {
        return std::unexpected(BodyRejection{415, "Expected request with `Content-Type: application/json`"});
    }
    const auto detail_of = [](const ReadError& error) {
        return error.place.empty() ? error.message : error.place + ": " + error.message;
    };
    // The whole body must be one JSON text before its shape is judged: a cut or padded body is
    // not JSON (400), however much of a record it holds.
    JsonTextReader whole_text(body);
    // Walks over one value without building anything; finish then refuses text left after it.
    ReadStatus syntax = whole_text.skip_value();
    if (syntax) syntax = whole_text.finish();
    if (!syntax)
        return std::unexpected(
            BodyRejection{400, "Failed to parse the request body as JSON: " + detail_of(syntax.error())});
    // Reads the body a second time. The syntax is known to be good by now, so a failure concerns
    // the shape: {"urls": []} is valid JSON but lacks `ebook_title` and gives 422.
    auto request = read_text_detailed<UrlsRequest>(body);
    if (request) return std::move(*request);
    return std::unexpected(BodyRejection{
        422, "Failed to deserialize the JSON body into the target type: " + detail_of(request.error())});
}

}  // namespace quirevane::records
