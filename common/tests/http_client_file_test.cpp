// Request bodies streamed from a file and answers downloaded into a file.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/net/http_client.hpp"
#include "fake_service.hpp"
#include "page_server.hpp"
#include "scratch_folder.hpp"

namespace quirevane::common {
namespace {

namespace fs = std::filesystem;
using quirevane::test_support::CannedReply;
using quirevane::test_support::FakeService;
using quirevane::test_support::PageServer;
using quirevane::test_support::read_text;
using quirevane::test_support::ScratchFolder;
using quirevane::test_support::write_file;
using namespace std::chrono_literals;

// The body is left out because send_file gets the file as an argument of its own.
HttpRequest put_request(const std::string& url) {
    return HttpRequest{.method = "PUT", .url = url, .headers = {}, .query = {}, .body = {}};
}

// Bytes that differ from one position to the next, so a shifted or repeated piece shows.
std::string numbered_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    // The step of 7 runs through the 26 letters before repeating: a, h, o and so on. Adding i /
    // 251 moves the pattern on by one letter every 251 bytes: position 251 gives "q" where the
    // plain step would give "p". Without it, content shifted by a multiple of 26 would look right.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

TEST(HttpClientSendFile, StreamsTheFileWithItsTypeAndLength) {
    ScratchFolder folder;
    const std::string content = numbered_bytes(300'000);
    write_file(folder.path() / "book.pdf", content);
    auto body = FileBody::open(folder.path() / "book.pdf");
    ASSERT_TRUE(body) << body.error().message();
    EXPECT_EQ(body->size(), content.size());

    FakeService service;
    // The reply is registered without the query, while the requests below carry ?sig=1. The query
    // is checked separately in what the service recorded.
    service.reply("PUT", "/object", {200, ""});
    const HttpClient client(10s);
    // Sent twice from the same file: each send starts at its beginning.
    for (int round = 0; round < 2; ++round) {
        auto reply =
            client.send_file(put_request(service.base_url() + "/object?sig=1"), *body, "application/pdf");
        ASSERT_TRUE(reply) << reply.error().message;
        EXPECT_EQ(reply->status, 200);
    }
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "PUT");
        EXPECT_EQ(request.query, "sig=1");
        EXPECT_EQ(request.header("Content-Type"), "application/pdf");
        EXPECT_EQ(request.header("Content-Length"), std::to_string(content.size()));
        // The header lookup above would not show a length sent twice, so the number of such
        // headers is checked as well.
        EXPECT_EQ(request.headers.count("Content-Length"), 1u);
        // An Expect header would ask the server for an interim answer before the body is sent.
        EXPECT_FALSE(request.has_header("Expect"));
        // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 300,000
        // bytes.
        EXPECT_TRUE(request.body == content);
    }
}

TEST(HttpClientSendFile, EmptyFileAndOtherMethods) {
    ScratchFolder folder;
    write_file(folder.path() / "empty", "");
    auto body = FileBody::open(folder.path() / "empty");
    ASSERT_TRUE(body);
    FakeService service;
    service.reply("POST", "/in", {201, R"({"ok":true})"});
    auto reply = HttpClient(60s).send_file(
        {.method = "POST", .url = service.base_url() + "/in", .headers = {}, .query = {}, .body = {}}, *body,
        "text/plain");
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->status, 201);
    EXPECT_EQ(reply->body, R"({"ok":true})");
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].method, "POST");
    // A body of no bytes must still be announced with a length of 0, rather than the header being
    // left out.
    EXPECT_EQ(service.requests()[0].header("Content-Length"), "0");
}

TEST(HttpClientSendFile, BodyIsSentAgainAcrossAKeptMethodRedirect) {
    ScratchFolder folder;
    const std::string content = numbered_bytes(20'000);
    write_file(folder.path() / "book.pdf", content);
    auto body = FileBody::open(folder.path() / "book.pdf");
    ASSERT_TRUE(body);
    FakeService service;
    // Status 307 asks for the same method and body at the new address. The first send has already
    // read the file to its end, so the second must start again from byte 0, or /second would get
    // an empty or cut body. The Location is relative and has to be resolved against the first
    // address.
    service.reply("PUT", "/first", CannedReply(307).with_header("Location", "/second"));
    service.reply("PUT", "/second", {200, ""});
    auto reply =
        HttpClient(60s).send_file(put_request(service.base_url() + "/first"), *body, "application/pdf");
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->status, 200);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/second");
    EXPECT_TRUE(requests[1].body == content);
}

TEST(HttpClientSendFile, KeepsTheClientsLimits) {
    ScratchFolder folder;
    write_file(folder.path() / "book.pdf", "%PDF-1.7");
    auto body = FileBody::open(folder.path() / "book.pdf");
    ASSERT_TRUE(body);
    FakeService service;
    // The redirect leads from an http address to a file one. It must end in the same kind of error
    // as the ftp address given directly, so a redirect cannot reach a scheme that a request may
    // not name.
    service.reply("PUT", "/to-file", CannedReply(307).with_header("Location", "file:///etc/passwd"));
    // The delay is far longer than the 200 ms limit used for this route, so the timeout is certain
    // to come before the answer.
    service.reply("PUT", "/slow", CannedReply(200, "").with_delay(2min));

    auto refused = HttpClient(5s).send_file(put_request("ftp://127.0.0.1/x"), *body, "application/pdf");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpError::Kind::Request);
    auto redirected =
        HttpClient(60s).send_file(put_request(service.base_url() + "/to-file"), *body, "application/pdf");
    ASSERT_FALSE(redirected);
    EXPECT_EQ(redirected.error().kind, HttpError::Kind::Request);
    auto slow =
        HttpClient(200ms).send_file(put_request(service.base_url() + "/slow"), *body, "application/pdf");
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().kind, HttpError::Kind::Timeout);
}

TEST(HttpClientSendFile, OpeningNeedsAReadableRegularFile) {
    ScratchFolder folder;
    EXPECT_EQ(FileBody::open(folder.path() / "missing.pdf").error(), std::errc::no_such_file_or_directory);
    // A folder can be opened for reading on POSIX systems, so a successful open alone does not
    // prove a regular file. The folder has to be turned down by its type.
    EXPECT_EQ(FileBody::open(folder.path()).error(), std::errc::invalid_argument);
}

// A page server route that answers `content` in pieces of 1000 bytes, with or without a declared
// length.
void serve_in_pieces(PageServer& server, const std::string& path, const std::string& content, bool declared) {
    // Holds its own copy of the content, since the server calls it after serve_in_pieces has
    // returned. It gives true once the last byte is written: for 25,000 bytes that is the 25th
    // piece, at offset 24,000, where 24,000 + 1000 equals the size.
    const auto write_piece = [content](std::size_t offset, httplib::DataSink& sink) {
        const std::size_t size = std::min<std::size_t>(1000, content.size() - offset);
        sink.write(content.data() + offset, size);
        return offset + size == content.size();
    };
    server.route(
        path, [content, declared, write_piece](const httplib::Request&, httplib::Response& response) {
            if (declared) {
                // With a declared size the server stops asking once that many bytes are written,
                // so the result of write_piece is not needed. Returning true means "carry on";
                // false would break off the answer.
                response.set_content_provider(
                    content.size(), "application/octet-stream",
                    [write_piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        write_piece(offset, sink);
                        return true;
                    });
            } else {
                response.set_chunked_content_provider(
                    "application/octet-stream", [write_piece](std::size_t offset, httplib::DataSink& sink) {
                        // A chunked answer has no length to stop at, so done() has to mark its
                        // end. Without it the provider would be called again past the last piece.
                        if (write_piece(offset, sink)) sink.done();
                        return true;
                    });
            }
        });
}

TEST(HttpClientDownload, WritesTheBodyAndReportsProgress) {
    const std::string content = numbered_bytes(25'000);
    PageServer server;
    serve_in_pieces(server, "/declared", content, true);
    serve_in_pieces(server, "/chunked", content, false);
    ScratchFolder folder;
    // `total` is what the progress callback should report as the whole size: the declared length
    // for the first route, and nothing for the chunked one, where the size is not known in
    // advance.
    for (const auto& [path, total] : std::vector<std::pair<std::string, std::optional<std::uint64_t>>>{
             {"/declared", content.size()}, {"/chunked", std::nullopt}}) {
        SCOPED_TRACE(path);
        // The leading slash is dropped to make a file name, so "/declared" is saved as
        // "packagedeclared". Each route gets its own target, which is why two files are expected
        // at the end.
        const fs::path target = folder.path() / ("package" + path.substr(1));
        std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> seen;
        auto response = HttpClient(60s).download(
            server.url(path), target, [&](std::uint64_t received, std::optional<std::uint64_t> whole) {
                seen.emplace_back(received, whole);
            });
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->content_type, "application/octet-stream");
        EXPECT_TRUE(response->body.empty());
        EXPECT_TRUE(read_text(target) == content);
        // Stops the test here when no progress was reported, because back() on an empty vector is
        // undefined.
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().first, content.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].second, total);
            // Each report must show more bytes than the one before, so a repeated call with an
            // unchanged count fails too.
            if (i > 0) EXPECT_GT(seen[i].first, seen[i - 1].first);
        }
    }
    // Only the finished file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

TEST(HttpClientDownload, FailureLeavesTheTargetAsItWas) {
    PageServer server;
    server.page("/missing", "not here", "text/plain", 404);
    server.page("/big", std::string(5000, 'x'));
    server.route("/cut", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(1000, "application/octet-stream",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          // The answer promises 1000 bytes, writes 11 and then
                                          // breaks off by returning false. The client sees a body
                                          // shorter than declared, which must not pass for a
                                          // finished download.
                                          sink.write("only a part", 11);
                                          return false;
                                      });
    });
    server.route("/to-file", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("file:///etc/passwd", 302);
    });
    HttpClientOptions options;
    // The page at /big has 5000 bytes, five times this bound, so its download has to fail with a
    // body error.
    options.max_body_bytes = 1000;
    options.timeout = 60s;
    auto client = HttpClient::create(options);
    ASSERT_TRUE(client);

    ScratchFolder folder;
    const fs::path target = folder.path() / "package";
    write_file(target, "the previous package");
    struct Case {
        std::string path;
        std::optional<HttpError::Kind> error;  // none: an answer with this status
        long status;
    };
    // One target serves the four rows in turn, so each must leave the old package intact for the
    // next. A 404 is an answer and not an error, yet its text may reach neither the target nor the
    // response body. The status of 0 in the error rows is not looked at.
    for (const Case& item :
         {Case{"/missing", std::nullopt, 404}, Case{"/big", HttpError::Kind::Body, 0},
          Case{"/cut", HttpError::Kind::Body, 0}, Case{"/to-file", HttpError::Kind::Request, 0}}) {
        SCOPED_TRACE(item.path);
        auto response = client->download(server.url(item.path), target);
        if (item.error) {
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error().kind, *item.error);
        } else {
            ASSERT_TRUE(response) << response.error().message;
            EXPECT_EQ(response->status, item.status);
            EXPECT_TRUE(response->body.empty());
        }
        EXPECT_EQ(read_text(target), "the previous package");
        // One entry means that a download broken off half-way has also removed whatever it had
        // written beside the target.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    }
}

TEST(HttpClientDownload, AFolderThatCannotBeWrittenIsAnError) {
    PageServer server;
    server.page("/p", "bytes");
    ScratchFolder folder;
    auto response = HttpClient(60s).download(server.url("/p"), folder.path() / "no-such-folder" / "package");
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpError::Kind::Request);
    // The message is searched for the system's own wording instead of compared whole, so text
    // around it may change. The kind is Request although the trouble lies on the local disk.
    EXPECT_NE(response.error().message.find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace quirevane::common
