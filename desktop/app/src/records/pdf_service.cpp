/*
 * Parses reply bodies by naming the envelope type for read_from_text; a failure comes back as a
 * string, not as a ReadError.
 */
#include "records/pdf_service.hpp"

#include "records/json/json_io.hpp"

namespace quirevane::records {

std::expected<WorkerApiResponse, std::string> parse_presign_response(std::string_view body) {
    return read_from_text<WorkerApiResponse>(body);
}

std::expected<WorkerApiEnvelope, std::string> parse_pdf_token_response(std::string_view body) {
    return read_from_text<WorkerApiEnvelope>(body);
}

// The result may hold an envelope whose success is false.
std::expected<BridgeApiEnvelope, std::string> parse_ocr_bridge_response(std::string_view body) {
    return read_from_text<BridgeApiEnvelope>(body);
}

}  // namespace quirevane::records
