// A peer that closes a kept-alive connection without answering never receives a request twice.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/net/http_client.hpp"
#include "dropping_peer.hpp"
#include "scratch_folder.hpp"

namespace quirevane::common {
namespace {

using quirevane::test_support::DroppingPeer;
using quirevane::test_support::ScratchFolder;
using quirevane::test_support::write_file;
using namespace std::chrono_literals;

// Passing std::nullopt gives a request without a body, which is not the same as one with an empty
// string.
HttpRequest request_to(std::string method, const std::string& url, std::optional<std::string> body) {
    return HttpRequest{
        .method = std::move(method), .url = url, .headers = {}, .query = {}, .body = std::move(body)};
}

// `send` hides how the request is made, so a plain send and a file upload go through the same
// test. `method` must be the one that `send` uses, because the peer's count is looked up by it.
struct DroppedRequestCase {
    const char* name;
    const char* method;
    std::function<std::expected<HttpReply, HttpError>(const HttpClient&, const std::string& url)> send;
};

class DroppedRequest : public ::testing::TestWithParam<DroppedRequestCase> {};

TEST_P(DroppedRequest, IsSentOnceAndFails) {
    DroppingPeer peer;
    peer.answer("/warm", R"({"ok":true})");
    peer.drop("/gone");
    const HttpClient client(20s);
    // A GET first leaves a kept-alive connection in the client's pool.
    auto warm = client.send(request_to("GET", peer.base_url() + "/warm", std::nullopt));
    // Stops the test if the first request fails: with no open connection to reuse, the drop would
    // hit a fresh one and the case meant here would go untested.
    ASSERT_TRUE(warm) << warm.error().message;
    ASSERT_EQ(warm->status, 200);

    auto sent = GetParam().send(client, peer.base_url() + "/gone");
    // The status is read only when this check fails, which is when `sent` does hold a reply.
    ASSERT_FALSE(sent) << "status " << sent->status;
    EXPECT_EQ(sent.error().kind, HttpError::Kind::Request) << sent.error().message;
    // A client may be tempted to repeat a request when a reused connection closes before any
    // answer. The server could have acted on it already, so a second POST might do the work twice.
    // The error alone would not reveal a repeat, hence the count at the peer.
    EXPECT_EQ(peer.received(GetParam().method, "/gone"), 1U);
}

// The name of each row becomes the end of its test's name, as in
// HttpClient/DroppedRequest.IsSentOnceAndFails/EmptyPost, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, DroppedRequest,
    ::testing::Values(
        DroppedRequestCase{"Post", "POST",
                           [](const HttpClient& client, const std::string& url) {
                               return client.send(request_to("POST", url, R"({"email":"a@b.example"})"));
                           }},
        DroppedRequestCase{"EmptyPost", "POST",
                           [](const HttpClient& client, const std::string& url) {
                               return client.send(request_to("POST", url, std::nullopt));
                           }},
        DroppedRequestCase{"Put", "PUT",
                           [](const HttpClient& client, const std::string& url) {
                               return client.send(request_to("PUT", url, "stored text"));
                           }},
        DroppedRequestCase{"Patch", "PATCH",
                           [](const HttpClient& client, const std::string& url) {
                               return client.send(request_to("PATCH", url, R"({"frequency":"daily"})"));
                           }},
        DroppedRequestCase{"Delete", "DELETE",
                           [](const HttpClient& client, const std::string& url) {
                               return client.send(request_to("DELETE", url, R"({"device_id":null})"));
                           }},
        DroppedRequestCase{
            "PutOfAFile", "PUT",
            [](const HttpClient& client, const std::string& url) {
                // The folder lasts until the lambda returns, by which time send_file has finished
                // with the file.
                ScratchFolder scratch;
                write_file(scratch.path() / "paper.pdf", "%PDF-1.4\n" + std::string(50'000, 'x'));
                auto body = FileBody::open(scratch.path() / "paper.pdf");
                // ASSERT_TRUE cannot be used here: it leaves with a plain return, and this lambda
                // has to return a result.
                EXPECT_TRUE(body);
                return client.send_file(request_to("PUT", url, std::nullopt), *body, "application/pdf");
            }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClientPool, GetsReuseOneKeptAliveConnection) {
    DroppingPeer peer;
    peer.answer("/page", "{}");
    // The client is made once, outside the loop, because the kept connection belongs to it. A new
    // client for each round would open three connections, and the final count would not be 1.
    const HttpClient client(20s);
    for (int i = 0; i < 3; ++i) {
        auto page = client.get(peer.base_url() + "/page");
        ASSERT_TRUE(page) << page.error().message;
        EXPECT_EQ(page->status, 200);
    }
    EXPECT_EQ(peer.received("GET", "/page"), 3U);
    EXPECT_EQ(peer.connections(), 1U);
}

}  // namespace
}  // namespace quirevane::common
