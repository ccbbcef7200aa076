/*
 * Turns a failed PDF conversion into a JSON report and POSTs it, and a step that fails ends in a
 * debug log line instead of an error for the caller. spawn_pdf_error_log hands the settings and
 * the report to a blocking task of the runtime, which runs upload_pdf_error_log. That builds a
 * client, fills the body, sends it once and checks the status, with no retry. The report's
 * error_kind is sent as given, so the caller picks the word beforehand.
 */
#include "services/pdf_error_log.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

#include "infrastructure/device_fingerprint.hpp"
#include "infrastructure/logging.hpp"
#include "services/service_address.hpp"
#include "services/worker_client.hpp"

namespace quirevane::services {

namespace {

constexpr auto report_timeout = std::chrono::seconds(5);

// The operating system the report names.
constexpr const char* operating_system = "linux";

void log_dropped(std::string_view detail) {
    infrastructure::log_target("quirevane::services::pdf_error_log")
        ->debug("PDF error log upload failed (ignored): {}", detail);
}

}  // namespace

std::string_view pdf_error_kind(infrastructure::AppErrorKind kind) {
    using infrastructure::AppErrorKind;
    // Without a default label the compiler can warn when a new kind has no case here. A value
    // outside the listed ones falls through to "internal".
    switch (kind) {
        case AppErrorKind::Io:
            return "io";
        case AppErrorKind::Request:
            return "curl";
        case AppErrorKind::Processing:
            return "processing";
        case AppErrorKind::FileOperation:
            return "file";
        case AppErrorKind::S3:
            return "s3";
        case AppErrorKind::Config:
            return "config";
        case AppErrorKind::Base64:
            return "base64";
        case AppErrorKind::Json:
            return "json";
        case AppErrorKind::NotFound:
            return "not_found";
        case AppErrorKind::BadRequest:
            return "bad_request";
        case AppErrorKind::Internal:
            return "internal";
        case AppErrorKind::Network:
            return "network";
        case AppErrorKind::Authentication:
            return "auth";
        case AppErrorKind::Auth:
            return "auth";
        case AppErrorKind::Api:
            return "api";
        case AppErrorKind::Parse:
            return "parse";
    }
    return "internal";
}

void upload_pdf_error_log(const ErrorLogSettings& settings, const PdfErrorReport& report) {
    auto client = build_http_client(report_timeout);
    if (!client) {
        log_dropped("build client: " + infrastructure::app_error_message(client.error()));
        return;
    }
    // Starts as null, so the report still goes out with a null device_id when no id can be had.
    // The page count below works the same way.
    nlohmann::json device_id = nullptr;
    if (auto id = infrastructure::get_or_create_device_id()) device_id = *id;
    nlohmann::json pages = nullptr;
    if (report.pdf_pages) pages = *report.pdf_pages;
    const nlohmann::json body = {{"app_version", settings.app_version},
                                 {"device_id", device_id},
                                 {"error_kind", report.error_kind},
                                 {"error_message", report.error_message},
                                 {"os", operating_system},
                                 {"pdf_pages", pages},
                                 {"stage", report.stage}};
    HttpRequest request;
    request.method = "POST";
    request.url = joined_address(settings.service_base, "/api/pdf/error-log");
    request.headers.push_back({"Content-Type", "application/json"});
    // Error texts may hold bytes that are not valid UTF-8. The replace handler writes U+FFFD for
    // them, where the default one would throw and lose the report.
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    auto reply = client->send(request);
    if (!reply) {
        log_dropped("send: " + reply.error().message);
        return;
    }
    if (reply->status < 200 || reply->status > 299)
        log_dropped("status " + quirevane::common::status_with_reason(reply->status));
}

void spawn_pdf_error_log(infrastructure::Runtime& runtime, ErrorLogSettings settings, PdfErrorReport report) {
    // The task owns both values, because it may run after the caller's own objects are gone.
    runtime.spawn_blocking([settings = std::move(settings), report = std::move(report)] {
        upload_pdf_error_log(settings, report);
    });
}

}  // namespace quirevane::services
