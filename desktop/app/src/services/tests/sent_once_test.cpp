// The service requests that change something reach a peer once, also when the peer closes a
// kept-alive connection without answering them.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "dropping_peer.hpp"
#include "services/account_requests.hpp"
#include "services/cloudflare_r2.hpp"
#include "temporary_home.hpp"

namespace quirevane::services {
namespace {

using test_support::DroppingPeer;
using namespace std::chrono_literals;

struct DroppedServiceRequestCase {
    const char* name;
    const char* method;
    const char* dropped_path;
    // Sets up the peer's other answers, then makes the call; gives the call's error.
    std::function<std::expected<void, AppError>(DroppingPeer&, const std::filesystem::path& home)> call;
};

class DroppedServiceRequest : public ::testing::TestWithParam<DroppedServiceRequestCase> {};

TEST_P(DroppedServiceRequest, IsSentOnceAndFailsAsANetworkError) {
    test_support::TemporaryHome home;
    DroppingPeer peer;
    peer.drop(GetParam().dropped_path);

    const auto outcome = GetParam().call(peer, home.path());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind, AppErrorKind::Network) << app_error_message(outcome.error());
    EXPECT_EQ(peer.received(GetParam().method, GetParam().dropped_path), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Services, DroppedServiceRequest,
    ::testing::Values(
        // The status poll leaves a kept-alive connection behind before the link is asked for.
        DroppedServiceRequestCase{
            "MagicLink", "POST", "/api/auth/magic-link/request",
            [](DroppingPeer& peer, const std::filesystem::path&) -> std::expected<void, AppError> {
                peer.answer("/api/auth/magic-link/status", R"({"success":true,"data":{"status":"pending"}})");
                const WorkerClient worker{
                    .base_address = peer.base_url(), .device_id = {}, .http = HttpClient(20s)};
                auto status = check_magic_link_status(worker, "t-1");
                EXPECT_TRUE(status) << app_error_message(status.error());
                auto link = request_magic_link(worker, "reader@example.com", "t-1");
                if (!link) return std::unexpected(link.error());
                return {};
            }},
        // The presign request leaves a kept-alive connection behind before the upload.
        DroppedServiceRequestCase{
            "PresignedUpload", "PUT", "/bucket/paper.pdf",
            [](DroppingPeer& peer, const std::filesystem::path& home) -> std::expected<void, AppError> {
                peer.answer("/api/r2/presign",
                            R"({"success":true,"data":{"upload_url":")" + peer.base_url() +
                                R"(/bucket/paper.pdf?sig=1","download_url":"https://r2.example/get"}})");
                const auto pdf = home / "paper.pdf";
                std::ofstream(pdf, std::ios::binary) << "%PDF-1.4\n" << std::string(40'000, 'x');
                auto uploaded = upload_pdf_via_presigned_url(pdf, "pdfs/paper.pdf", std::nullopt,
                                                             {peer.base_url(), 20, 3600});
                if (!uploaded) return std::unexpected(uploaded.error());
                return {};
            }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quirevane::services
