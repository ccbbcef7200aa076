/*
 * Checks the presigned upload against two fakes: a service that hands out addresses and an object
 * store that receives the bytes. A test sets the presign reply, runs
 * upload_pdf_via_presigned_url() and then reads what each fake recorded, so it sees both the
 * result and which requests were sent. The tests pin the order stat, presign, PUT, with a second
 * presign when no download address came. Others cover error texts, which credentials go where, the
 * time limit for large files and the memory a large upload takes.
 */
#include "services/cloudflare_r2.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <variant>

#include "common/file_io.hpp"
#include "fake_object_store.hpp"
#include "fake_service.hpp"
#include "infrastructure/logging.hpp"
#include "log_capture.hpp"
#include "temporary_home.hpp"

namespace quirevane::services {
namespace {

using test_support::CannedReply;
using test_support::FakeObjectStore;
using test_support::FakeService;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char key[] = "pdfs/11111111-2222-4333-8444-555555555555.pdf";

// Declaration order matters here: pdf is built from home, and upload_url from the running store.
class PresignedUploadTest : public ::testing::Test {
protected:
    test_support::TemporaryHome home;
    FakeService service;
    FakeObjectStore store;
    fs::path pdf = home.path() / "paper.pdf";
    // The signature sits in the query; no log or error text may show it.
    std::string upload_url = store.url("/bucket/pdfs/paper.pdf?X-Amz-Signature=secret-signature");

    void SetUp() override {
        std::ofstream(pdf, std::ios::binary) << "%PDF-1.4\n" << std::string(10'000, 'x');
    }

    // The base address ends in extra slashes on purpose. presigns() matches the exact path
    // "/api/r2/presign", so the tests pass only if the upload code joins the address without
    // doubled slashes. The 3600 comes back as "expires_in" in the presign body.
    UploadSettings settings(std::uint64_t timeout = 30) const {
        return {service.base_url() + "//", timeout, 3600};
    }
    // The data argument is raw JSON, pasted unquoted into the reply, so it must be a complete
    // object.
    void presign_with(const std::string& data) {
        service.reply("POST", "/api/r2/presign", CannedReply(200, R"({"success":true,"data":)" + data + "}"));
    }
    std::vector<test_support::RecordedRequest> presigns() const {
        std::vector<test_support::RecordedRequest> found;
        for (auto& request : service.requests())
            if (request.path == "/api/r2/presign") found.push_back(request);
        return found;
    }
};

TEST_F(PresignedUploadTest, StreamsTheFileToTheUploadAddressAndGivesTheDownloadAddress) {
    presign_with(R"({"upload_url":")" + upload_url + R"(","download_url":"https://r2.example/get?sig=1"})");
    auto download = upload_pdf_via_presigned_url(pdf, key, std::string("session-token"), settings());
    ASSERT_TRUE(download) << app_error_message(download.error());
    EXPECT_EQ(*download, "https://r2.example/get?sig=1");

    const auto requests = presigns();
    ASSERT_EQ(requests.size(), 1U) << "a PUT reply with a download address needs no GET presign";
    // The body is compared as text, so the key order counts too: content_type, expires_in, key,
    // method.
    EXPECT_EQ(requests[0].body,
              std::string(R"({"content_type":"application/pdf","expires_in":3600,"key":")") + key +
                  R"(","method":"PUT"})");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer session-token");
    EXPECT_EQ(requests[0].header("X-Device-ID").size(), 32U);

    const auto uploads = store.uploads();
    ASSERT_EQ(uploads.size(), 1U);
    const auto bytes = quirevane::common::read_whole_file(pdf);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(uploads[0].path, "/bucket/pdfs/paper.pdf");
    EXPECT_EQ(uploads[0].query, "X-Amz-Signature=secret-signature");
    EXPECT_EQ(uploads[0].received_bytes, bytes->size());
    // Length alone would miss changed or reordered bytes; the checksum ties the upload to the
    // file's content.
    EXPECT_EQ(uploads[0].checksum, test_support::fnv1a_64(*bytes));
    EXPECT_EQ(uploads[0].header("Content-Type"), "application/pdf");
    EXPECT_EQ(uploads[0].header("Content-Length"), std::to_string(bytes->size()));
    // The session token and device ID are for the presign service. The storage address carries its
    // own signature, so neither header may reach it.
    EXPECT_FALSE(uploads[0].has_header("Authorization"));
    EXPECT_FALSE(uploads[0].has_header("X-Device-ID"));
}

TEST_F(PresignedUploadTest, WithoutASessionNoRequestCarriesAuthorization) {
    presign_with(R"({"upload_url":")" + upload_url + R"(","download_url":"https://r2.example/get"})");
    ASSERT_TRUE(upload_pdf_via_presigned_url(pdf, key, std::nullopt, settings()));
    EXPECT_FALSE(presigns().at(0).has_header("Authorization"));
    EXPECT_FALSE(store.uploads().at(0).has_header("Authorization"));
}

// The same reply, without a download address, answers both presigns. The first asks for PUT and
// the second for GET; when that one lacks the address as well, the call fails although the file
// has already been stored.
TEST_F(PresignedUploadTest, AMissingDownloadAddressAsksOnceWithGet) {
    presign_with(R"({"upload_url":")" + upload_url + R"("})");
    auto download = upload_pdf_via_presigned_url(pdf, key, std::nullopt, settings());
    ASSERT_FALSE(download);
    EXPECT_EQ(download.error(),
              (AppError{AppErrorKind::Api, "Presign response missing download_url even after GET request"}));
    const auto requests = presigns();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_NE(requests[0].body.find(R"("method":"PUT")"), std::string::npos);
    EXPECT_NE(requests[1].body.find(R"("method":"GET")"), std::string::npos);
    EXPECT_EQ(store.uploads().size(), 1U) << "the object stays uploaded";
}

TEST_F(PresignedUploadTest, StorageRefusalNamesStatusAddressWithoutQueryAndBody) {
    presign_with(R"({"upload_url":")" + upload_url + R"(","download_url":"https://r2.example/get"})");
    store.set_behaviour(FakeObjectStore::Behaviour::Refuse);
    auto download = upload_pdf_via_presigned_url(pdf, key, std::nullopt, settings());
    ASSERT_FALSE(download);
    EXPECT_EQ(download.error().kind, AppErrorKind::Api);
    EXPECT_EQ(download.error().detail,
              "Upload via presigned URL failed with status 403 Forbidden. upload_url=" +
                  store.url("/bucket/pdfs/paper.pdf") + ", body=" + FakeObjectStore::refusal_body);
    // The exact comparison above already excludes the query; this check keeps guarding the
    // signature if the wording of the message is changed.
    EXPECT_EQ(download.error().detail.find("secret-signature"), std::string::npos);
}

TEST_F(PresignedUploadTest, AStalledStorageRunsIntoTheTimeOut) {
    presign_with(R"({"upload_url":")" + upload_url + R"(","download_url":"https://r2.example/get"})");
    store.set_behaviour(FakeObjectStore::Behaviour::Stall);
    const auto started = std::chrono::steady_clock::now();
    auto download = upload_pdf_via_presigned_url(pdf, key, std::nullopt, settings(1));
    ASSERT_FALSE(download);
    EXPECT_EQ(download.error().kind, AppErrorKind::Network);
    EXPECT_TRUE(download.error().detail.starts_with("Failed to upload via presigned URL: "))
        << download.error().detail;
    // The limit is 1 second, but the bound is 60 so that a busy machine does not fail the test. It
    // still tells a timeout from an endless wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

// One presign reply and the error it must lead to; name shows up in failure messages to identify
// the case.
struct PresignFailure {
    std::string name;
    CannedReply reply;
    AppError expected;  // a detail ending in ": " is a beginning
};

// An "error" text wins over "message": the 429 case gives "slow down", not "m". A 200 reply with
// success false is still a failure and, lacking a text, is described by its status. A body that is
// not JSON is a Parse error even when the status is 500.
TEST_F(PresignedUploadTest, PresignRefusalsEndTheUploadBeforeAnyByteIsSent) {
    const std::vector<PresignFailure> cases = {
        {"refused with a message",
         {403, R"({"success":false,"message":"sign in first"})"},
         {AppErrorKind::Api, "sign in first"}},
        {"refused with an error",
         {429, R"({"success":false,"error":"slow down","message":"m"})"},
         {AppErrorKind::Api, "slow down"}},
        {"refused without a text",
         {200, R"({"success":false})"},
         {AppErrorKind::Api, "Worker presign request failed with status 200 OK"}},
        {"an HTML page",
         {500, "<html>oops</html>", "text/html"},
         {AppErrorKind::Parse, "Failed to parse presign response: "}},
        {"success without data",
         {200, R"({"success":true})"},
         {AppErrorKind::Api, "Presign response missing data"}},
        {"data without an upload address",
         {200, R"({"success":true,"data":{"download_url":"https://x"}})"},
         {AppErrorKind::Api, "Presign response missing upload_url"}},
    };
    for (const auto& failure : cases) {
        service.reply("POST", "/api/r2/presign", failure.reply);
        auto download = upload_pdf_via_presigned_url(pdf, key, std::nullopt, settings());
        ASSERT_FALSE(download) << failure.name;
        EXPECT_EQ(download.error().kind, failure.expected.kind) << failure.name;
        // The parser's own wording follows this prefix, so just the beginning is compared.
        if (failure.expected.detail.ends_with(": "))
            EXPECT_TRUE(download.error().detail.starts_with(failure.expected.detail))
                << download.error().detail;
        else
            EXPECT_EQ(download.error().detail, failure.expected.detail) << failure.name;
    }
    // Checked once after the loop, since the store keeps its record across all the cases.
    EXPECT_TRUE(store.uploads().empty());
}

// The file is examined before the service is asked, so a missing one costs no presign request.
TEST_F(PresignedUploadTest, AMissingFileSendsNothing) {
    auto download = upload_pdf_via_presigned_url(home.path() / "absent.pdf", key, std::nullopt, settings());
    ASSERT_FALSE(download);
    EXPECT_EQ(download.error().kind, AppErrorKind::FileOperation);
    EXPECT_TRUE(download.error().detail.starts_with("Failed to stat file for upload: "));
    EXPECT_TRUE(service.requests().empty());
}

// The threshold is 100 MiB, 104,857,600 bytes, and is exclusive: at exactly that size 120 seconds
// stays 120, one byte more raises it to 600. The 600 is a floor and not a replacement, so a
// configured 900 is kept. Small files keep even a 5 second limit.
TEST(UploadTimeout, LargeFilesGetAtLeastTenMinutes) {
    struct Case {
        std::uint64_t size, configured, expected;
    };
    for (const Case& c : std::vector<Case>{{104'857'600, 120, 120},
                                           {104'857'601, 120, 600},
                                           {157'286'400, 900, 900},
                                           {157'286'400, 600, 600},
                                           {10, 5, 5}}) {
        EXPECT_EQ(upload_timeout_for(c.size, c.configured), c.expected) << c.size << " " << c.configured;
    }
}

// The largest resident set since the last reset, in KiB.
long peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    // Reached when the status file cannot be read or has no such line.
    return -1;
}

// The upload must stream: holding the whole file would raise the peak by about 146,000 KiB, far
// over the 32,768 KiB allowed. The size is above the 100 MiB threshold, so the configured 120
// seconds is also raised to 600, and the log must say so.
TEST_F(PresignedUploadTest, A150MegabyteUploadKeepsMemoryFlat) {
    const fs::path large = home.path() / "large.pdf";
    const std::uint64_t size = 150'000'000;
    {
        const int descriptor = ::open(large.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(descriptor, 0);
        // Extending an empty file this way gives it its full length without writing 150 MB; the
        // unwritten range reads as zeros.
        ASSERT_EQ(::ftruncate(descriptor, static_cast<off_t>(size)), 0);
        ::close(descriptor);
    }
    presign_with(R"({"upload_url":")" + upload_url + R"(","download_url":"https://r2.example/get"})");
    test_support::LogCapture capture(infrastructure::log_target("quirevane::services::cloudflare_r2"));
    // The temporary stream is closed at the end of this statement, so the reset has reached the
    // kernel before the next line reads the peak. Without it, an earlier test's higher peak could
    // hide the growth.
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the present size
    const long before = peak_resident_kib();
    ASSERT_TRUE(upload_pdf_via_presigned_url(large, key, std::nullopt, settings(120)));
    const long peak = peak_resident_kib();

    ASSERT_EQ(store.uploads().size(), 1U);
    EXPECT_EQ(store.uploads()[0].received_bytes, size);
    EXPECT_LT(peak - before, 32 * 1024) << "the peak grew by " << (peak - before) << " KiB";
    bool announced = false;
    // 150,000,000 / 1,048,576 is 143.05, hence the 143 in the message.
    for (const auto& record : capture.records())
        announced = announced || record.message == "Large upload detected (143 MB); bumping timeout to 600s";
    EXPECT_TRUE(announced);
}

}  // namespace
}  // namespace quirevane::services
