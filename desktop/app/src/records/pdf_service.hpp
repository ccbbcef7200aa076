/*
 * Defines the replies of the presign, PDF token and OCR services as plain structs, each paired
 * with a descriptor that maps JSON keys to fields. An envelope carries a success flag beside an
 * optional payload and optional texts, and the parse functions return the envelope as read.
 * Callers therefore check three things in turn: that parsing worked, that success is true, and
 * that data is present.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "records/json/record_descriptor.hpp"
#include "records/ocr.hpp"

namespace quirevane::records {

// Payload of the presign reply.
struct WorkerPresignData {
    // Each URL can be missing on its own, even when the payload object is there.
    std::optional<std::string> upload_url;
    std::optional<std::string> download_url;
};

// Payload of the PDF token reply; only `token` is used, the rest must be present.
struct WorkerTokenData {
    std::string token;
    std::uint64_t expires_at = 0;
    std::uint64_t issued_at = 0;
    std::string nonce;
    std::string algorithm;
};

// Envelope of the presign reply (POST /api/r2/presign).
struct WorkerApiResponse {
    bool success = false;
    // Nothing ties this to success: a reply with success true and no data still parses.
    std::optional<WorkerPresignData> data;
    std::optional<std::string> error;
    std::optional<std::string> message;
};

// Envelope of the PDF token reply (POST /api/pdf/token).
struct WorkerApiEnvelope {
    bool success = false;
    std::optional<WorkerTokenData> data;
    std::optional<std::string> error;
    std::optional<std::string> message;
};

// Envelope of the PDF bridge's OCR reply (POST /api/ocr); it has no `message`.
struct BridgeApiEnvelope {
    bool success = false;
    // Reuses the OCR records, so their own rules apply inside it, such as a page without images
    // reading as an empty list.
    std::optional<MistralOcrResponse> data;
    std::optional<std::string> error;
};

template <>
struct RecordDescription<WorkerPresignData> {
    // Optional members still count towards the array form, so minimum_array_length gives 2 here,
    // although the object form may leave out both keys.
    static constexpr auto descriptor = describe<WorkerPresignData>(
        "WorkerPresignData", optional("upload_url", &WorkerPresignData::upload_url),
        optional("download_url", &WorkerPresignData::download_url));
};

template <>
struct RecordDescription<WorkerTokenData> {
    // The order of members is the order of the array form, and since none has a default, all five
    // elements are needed there.
    static constexpr auto descriptor = describe<WorkerTokenData>(
        "WorkerTokenData", required("token", &WorkerTokenData::token),
        required("expires_at", &WorkerTokenData::expires_at),
        required("issued_at", &WorkerTokenData::issued_at), required("nonce", &WorkerTokenData::nonce),
        required("algorithm", &WorkerTokenData::algorithm));
};

template <>
struct RecordDescription<WorkerApiResponse> {
    static constexpr auto descriptor = describe<WorkerApiResponse>(
        "WorkerApiResponse", required("success", &WorkerApiResponse::success),
        optional("data", &WorkerApiResponse::data), optional("error", &WorkerApiResponse::error),
        optional("message", &WorkerApiResponse::message));
};

template <>
struct RecordDescription<WorkerApiEnvelope> {
    // The name given here appears in error texts, which tells this envelope apart from
    // WorkerApiResponse with its identical keys.
    static constexpr auto descriptor = describe<WorkerApiEnvelope>(
        "WorkerApiEnvelope", required("success", &WorkerApiEnvelope::success),
        optional("data", &WorkerApiEnvelope::data), optional("error", &WorkerApiEnvelope::error),
        optional("message", &WorkerApiEnvelope::message));
};

template <>
struct RecordDescription<BridgeApiEnvelope> {
    static constexpr auto descriptor = describe<BridgeApiEnvelope>(
        "BridgeApiEnvelope", required("success", &BridgeApiEnvelope::success),
        optional("data", &BridgeApiEnvelope::data), optional("error", &BridgeApiEnvelope::error));
};

// The error string reports a body that could not be read; a refusal by the service arrives as a
// normal value with success false.
std::expected<WorkerApiResponse, std::string> parse_presign_response(std::string_view body);
std::expected<WorkerApiEnvelope, std::string> parse_pdf_token_response(std::string_view body);
std::expected<BridgeApiEnvelope, std::string> parse_ocr_bridge_response(std::string_view body);

}  // namespace quirevane::records
