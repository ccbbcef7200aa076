/*
 * Exercises the upload of PDF error reports, from the word chosen for each error kind to the
 * request a local fake server receives. The server cases share a fixture with a temporary home,
 * the fake service and one sample report, and each queues a canned reply before it uploads. A
 * direct upload has finished when it returns, so requests and log records are read straight after
 * it. The spawned upload has to be waited for.
 */
#include "services/pdf_error_log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "fake_service.hpp"
#include "infrastructure/device_fingerprint.hpp"
#include "infrastructure/logging.hpp"
#include "log_capture.hpp"
#include "temporary_home.hpp"

namespace quirevane::services {
namespace {

using infrastructure::AppErrorKind;
using test_support::CannedReply;
using test_support::FakeService;
using namespace std::chrono_literals;

TEST(PdfErrorKind, OneWordPerKind) {
    const std::vector<std::pair<AppErrorKind, std::string>> words = {
        {AppErrorKind::Io, "io"},
        {AppErrorKind::Request, "curl"},
        {AppErrorKind::Processing, "processing"},
        {AppErrorKind::FileOperation, "file"},
        {AppErrorKind::S3, "s3"},
        {AppErrorKind::Config, "config"},
        {AppErrorKind::Base64, "base64"},
        {AppErrorKind::Json, "json"},
        {AppErrorKind::NotFound, "not_found"},
        {AppErrorKind::BadRequest, "bad_request"},
        {AppErrorKind::Internal, "internal"},
        {AppErrorKind::Network, "network"},
        {AppErrorKind::Authentication, "auth"},
        {AppErrorKind::Auth, "auth"},
        {AppErrorKind::Api, "api"},
        {AppErrorKind::Parse, "parse"},
    };
    // Authentication and Auth share the word "auth", so a kind cannot be recovered from its word.
    for (const auto& [kind, word] : words) EXPECT_EQ(pdf_error_kind(kind), word);
}

class ErrorReportTest : public ::testing::Test {
protected:
    test_support::TemporaryHome home;
    FakeService service;
    // The base address ends in a slash and the canned route begins with one, so the uploader has
    // to join the two without doubling it.
    ErrorLogSettings settings() const { return {service.base_url() + "/", "1.0.3"}; }
    const PdfErrorReport report{"resume", "network", "Network Error: connection refused", 5};
};

TEST_F(ErrorReportTest, TheBodyHasItsSevenKeysInOrderAndNoIdentityHeaders) {
    service.reply("POST", "/api/pdf/error-log", CannedReply(200, "{}"));
    upload_pdf_error_log(settings(), report);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1U);
    // Asked for after the upload, in the same temporary home, so this must give the id that the
    // upload already put in the body.
    const auto device_id = infrastructure::get_or_create_device_id();
    ASSERT_TRUE(device_id);
    // Comparing the whole text pins the key order and shows the page count as a bare number, which
    // lookups by key would miss.
    EXPECT_EQ(requests[0].body,
              R"({"app_version":"1.0.3","device_id":")" + *device_id +
                  R"(","error_kind":"network","error_message":"Network Error: connection refused",)"
                  R"("os":"linux","pdf_pages":5,"stage":"resume"})");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(requests[0].has_header("X-Device-ID"));
    EXPECT_FALSE(requests[0].has_header("Authorization"));
}

TEST_F(ErrorReportTest, UnknownPagesAndAnUnobtainableIdAreNull) {
    std::ofstream(home.path() / "plain-file") << "x";
    // No directory can be created beneath a regular file, so the device id has nowhere to be
    // stored.
    home.set_variable("XDG_DATA_HOME", (home.path() / "plain-file" / "data").string());
    service.reply("POST", "/api/pdf/error-log", CannedReply(200, "{}"));
    upload_pdf_error_log(settings(),
                         {"extract", "api", "API Error: Presign response missing upload_url", {}});
    const std::string body = service.requests().at(0).body;
    EXPECT_NE(body.find(R"("device_id":null)"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("pdf_pages":null)"), std::string::npos) << body;
}

TEST_F(ErrorReportTest, LostReportsAreLoggedAtDebugOnly) {
    test_support::LogCapture capture(infrastructure::log_target("quirevane::services::pdf_error_log"));
    service.reply("POST", "/api/pdf/error-log", CannedReply(404, ""));
    upload_pdf_error_log(settings(), report);
    // This upload fails before any HTTP status exists, unlike the 404 above, and so takes the
    // "send:" branch of the message.
    upload_pdf_error_log({"http://127.0.0.1:1", "1.0.3"}, report);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].level, spdlog::level::debug);
    EXPECT_EQ(records[0].message, "PDF error log upload failed (ignored): status 404 Not Found");
    EXPECT_TRUE(records[1].message.starts_with("PDF error log upload failed (ignored): send: "))
        << records[1].message;
}

TEST_F(ErrorReportTest, SpawningReturnsAtOnceAndTheReportArrivesLater) {
    // Held until the test lets it go: a caller that waited would come back only after that.
    service.reply("POST", "/api/pdf/error-log", CannedReply(200, "{}").with_delay(2min));
    infrastructure::Runtime runtime(1);
    const auto started = std::chrono::steady_clock::now();
    spawn_pdf_error_log(runtime, settings(), report);
    // The 60 s bound is far below the 2 min delay, so a slow machine passes but a caller that
    // waits for the reply does not.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_TRUE(service.wait_for_requests(1, 60s));
    // Lets the held reply go before the runtime leaves scope, which happens ahead of the fixture's
    // service.
    service.end_delays();
}

}  // namespace
}  // namespace quirevane::services
