/*
 * Posts multipart uploads to the tabs route of a running bridge and checks the reply, the console
 * lines and the event put on the bus. Small bodies go through the fixture's own client, one upload
 * comes from the curl program, and the very large ones are streamed through libcurl. Cases that
 * expect status 200 first register a bus answer to the tabs event. Console lines and emitted
 * events pile up within a test, so loops compare only what was added or count upwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "bridge_fixture.hpp"
#include "common/net/curl_handle.hpp"
#include "scratch_folder.hpp"

namespace quirevane::services {
namespace {

using testing::BridgeTest;
using testing::FormPart;
using testing::multipart_body;
using testing::multipart_content_type;

// Printed once the content type has been accepted and before the first field, so it opens each
// expected list below.
constexpr char kReceived[] = "🔄 Received tabs conversion request";
constexpr char kTabsReply[] =
    R"({"success":true,"message":"Tabs received. Please convert them in the desktop application."})";
// Its one image carries inline data, which lets the tests tell whether an uploaded part replaced
// it: binary_data then appears and data is gone.
constexpr char kOneTab[] =
    R"([{"title":"A","url":"https://a.example/","content":"<p>a</p>","images":[)"
    R"({"id":"img","url":"https://a.example/i.png","data":"data:image/png;base64,AA","alt":"","width":2,"height":3}]}])";

struct TabsIntakeTest : BridgeTest {
    // The content type and the body have to use the same boundary, so both come from the shared
    // helpers.
    HttpReply post_tabs(const std::vector<FormPart>& parts) {
        return send("POST", "/api/tabs", {multipart_content_type()}, multipart_body(parts));
    }
};

TEST_F(TabsIntakeTest, RefusalsAndTheirConsoleLines) {
    struct Case {
        std::string name;
        std::vector<FormPart> parts;
        std::vector<std::string> lines;
    };
    // The title is checked before the tabs, so an upload with neither reports just the title. In
    // the last case the tabs text is "{}", hence the length of 2.
    const std::vector<Case> cases = {
        {"neither field",
         {{"other", "x"}},
         {kReceived, "📝 Processing field: other", "❌ Missing ebook_title field"}},
        {"no title",
         {{"tabs", "[]"}},
         {kReceived, "📝 Processing field: tabs", "❌ Missing ebook_title field"}},
        {"no tabs",
         {{"ebook_title", "T"}},
         {kReceived, "📝 Processing field: ebook_title", "❌ Missing tabs field"}},
        {"tabs not a list",
         {{"ebook_title", "T"}, {"tabs", "{}"}},
         {kReceived, "📝 Processing field: ebook_title", "📝 Processing field: tabs",
          "✅ Received title: T, tabs JSON length: 2",
          "❌ JSON parsing error: invalid type: map, expected a sequence at line 1 column 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines of earlier cases stay in the console, so the comparison starts at the count taken
        // before this request.
        const std::size_t before = console.lines().size();
        const HttpReply reply = post_tabs(c.parts);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body, "");
        const auto lines = console.lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
                  c.lines);
    }
    EXPECT_TRUE(bus.emitted("tabs_received").empty());
}

TEST_F(TabsIntakeTest, BodiesThatAreNotReadableMultipart) {
    const HttpReply json = send("POST", "/api/tabs", {{"Content-Type", "application/json"}}, "[]");
    EXPECT_EQ(json.status, 400);
    const HttpReply no_boundary = send("POST", "/api/tabs", {{"Content-Type", "multipart/form-data"}}, "x");
    EXPECT_EQ(no_boundary.status, 400);
    // Neither body got as far as field reading: without a multipart type and a boundary the
    // request is refused silently.
    EXPECT_TRUE(console.lines().empty());

    // The part has no Content-Disposition header and the closing boundary never comes, so the
    // failure arises while a field is being read.
    const HttpReply broken =
        send("POST", "/api/tabs", {multipart_content_type()},
             std::string("--") + testing::kBoundary + "\r\nX-Unknown: 1\r\n\r\nbody\r\n");
    EXPECT_EQ(broken.status, 400);
    EXPECT_EQ(broken.body, "");
    const auto lines = console.lines();
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // printed.
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("❌ Error reading multipart field: ")) << lines.back();
    EXPECT_TRUE(bus.emitted("tabs_received").empty());
}

TEST_F(TabsIntakeTest, HandOverWithLastFieldsAndMappedImages) {
    bus.answer("tabs_received", "tabs_ui_ready");
    // Title and tabs come twice and the later value wins. The mapping arrives before the tabs it
    // applies to, so it can be resolved only after the fields are read. The parts named "images"
    // and "image" leave no trace in the payload.
    const HttpReply reply = post_tabs({
        {"ebook_title", "First"},
        {"tabs", "[]"},
        {"image_mapping", R"({"img":"image_1"})"},
        {"ebook_title", "Second \xFF"},
        {"tabs", kOneTab},
        {"image_1", "\x89PNG\r\n", "a.png", "image/png"},
        {"images", "skipped"},
        {"image", "skipped"},
    });
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, kTabsReply);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");

    const auto emitted = bus.emitted("tabs_received");
    ASSERT_EQ(emitted.size(), 1U);
    // The payload's own keys in ascending order, the tab and image records in their declared order.
    EXPECT_EQ(emitted[0].text,
              R"({"tabs":[{"title":"A","url":"https://a.example/","content":"<p>a</p>","images":[)"
              R"({"id":"img","url":"https://a.example/i.png","binary_data":[137,80,78,71,13,10],)"
              R"("content_type":"image/png","alt":"","width":2,"height":3}]}],"title":"Second )"
              "\uFFFD\"}");  // the title's invalid byte became U+FFFD
    EXPECT_EQ(console.count("✅ Resolve 1 tabs info successfully"), 1U);
    // Both title fields are reported, although the first value is discarded.
    EXPECT_EQ(console.count("📝 Processing field: ebook_title"), 2U);
}

TEST_F(TabsIntakeTest, InvalidLaterMappingOrUnnamedPartAttachesNothing) {
    bus.answer("tabs_received", "tabs_ui_ready");
    // The first upload's unreadable second mapping also cancels the valid one before it. The
    // second maps the image to a part that was not sent, and the third has no mapping. Each is
    // still accepted, with the inline data left in place.
    const std::vector<std::vector<FormPart>> uploads = {
        {{"ebook_title", "T"},
         {"tabs", kOneTab},
         {"image_mapping", R"({"img":"image_1"})"},
         {"image_mapping", "not json"},
         {"image_1", "\x89PNG"}},
        {{"ebook_title", "T"},
         {"tabs", kOneTab},
         {"image_mapping", R"({"img":"image_2"})"},
         {"image_1", "\x89PNG"}},
        {{"ebook_title", "T"}, {"tabs", kOneTab}, {"image_1", "\x89PNG"}},
    };
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(post_tabs(uploads[i]).status, 200);
        const auto emitted = bus.emitted("tabs_received");
        // The bus keeps earlier events, so the upload at index 1 must bring the total to 2.
        ASSERT_EQ(emitted.size(), i + 1);
        const auto& sent_image = emitted.back().payload["tabs"][0]["images"][0];
        EXPECT_FALSE(sent_image.contains("binary_data"));
        EXPECT_EQ(sent_image["data"], "data:image/png;base64,AA");
    }
}

TEST_F(TabsIntakeTest, MultipartBodyAboveTheUrlLimitIsAccepted) {
    bus.answer("tabs_received", "tabs_ui_ready");
    std::vector<FormPart> parts = {{"ebook_title", "T"}, {"tabs", "[]"}, {"padding", ""}};
    // Measures the framing with empty padding. Each "p" then adds one byte, so the filled body is
    // exactly one byte over the limit for URL requests.
    const std::size_t without_padding = multipart_body(parts).size();
    parts[2].content.assign(kUrlsBodyLimit + 1 - without_padding, 'p');
    const std::string body = multipart_body(parts);
    ASSERT_EQ(body.size(), kUrlsBodyLimit + 1);
    EXPECT_EQ(send("POST", "/api/tabs", {multipart_content_type()}, body).status, 200);
}

TEST_F(TabsIntakeTest, UploadWithImagesFromTheCurlTool) {
    bus.answer("tabs_received", "tabs_ui_ready");
    const test_support::ScratchFolder scratch("quirevane-tabs");
    const auto& folder = scratch.path();
    // The explicit length is needed because the fifth byte is zero and would otherwise end the
    // string after four bytes.
    const std::string picture("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // curl reads them.
    std::ofstream(folder / "tabs.json") << kOneTab;
    std::ofstream(folder / "mapping.json") << R"({"img":"image_1"})";
    std::ofstream(folder / "picture.jpg", std::ios::binary) << picture;

    // With -F, "<" sends a file's text as a plain field and "@" sends it as a file part. The reply
    // body is thrown away and the status code printed, so the pipe carries nothing else. NO_PROXY
    // keeps the loopback request away from any configured proxy.
    const std::string command =
        "cd '" + folder.string() + "' && NO_PROXY=127.0.0.1 curl -s -o /dev/null -w '%{http_code}' " +
        "-F 'tabs=<tabs.json' -F 'ebook_title=From curl' -F 'image_mapping=<mapping.json' " +
        "-F 'image_1=@picture.jpg;type=image/jpeg' " + bridge.url("/api/tabs");
    std::unique_ptr<FILE, int (*)(FILE*)> process(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(process);
    char status[8] = {};
    // Null here means that curl printed nothing, for instance because it could not be started.
    ASSERT_NE(std::fgets(status, sizeof(status), process.get()), nullptr);
    EXPECT_STREQ(status, "200");

    const auto emitted = bus.emitted("tabs_received");
    ASSERT_EQ(emitted.size(), 1U);
    EXPECT_EQ(emitted[0].payload["title"], "From curl");
    const auto& sent_image = emitted[0].payload["tabs"][0]["images"][0];
    EXPECT_EQ(sent_image["binary_data"],
              nlohmann::json(std::vector<std::uint8_t>(picture.begin(), picture.end())));
    EXPECT_EQ(sent_image["content_type"], "image/jpeg");
    EXPECT_FALSE(sent_image.contains("data"));
}

// Says how the body's size is conveyed: up front in Content-Length, or not at all, with the body
// sent in chunks.
enum class Framing { DeclaredLength, Chunked };

// Streams a multipart body of exactly `total` bytes (a title, an empty tab list and a padding part
// of zeros) without holding it in memory; gives the reply status.
long post_padded_upload(const std::string& url, std::size_t total,
                        Framing framing = Framing::DeclaredLength) {
    // Everything up to the padding's content, then its zeros, then the closing boundary.
    std::string head = multipart_body({{"ebook_title", "T"}, {"tabs", "[]"}});
    // Cuts off the closing boundary, so that the padding part can follow the first two.
    head.resize(head.size() - (std::string("--") + testing::kBoundary + "--\r\n").size());
    head += std::string("--") + testing::kBoundary +
            "\r\nContent-Disposition: form-data; name=\"padding\"\r\n\r\n";
    const std::string tail = std::string("\r\n--") + testing::kBoundary + "--\r\n";
    // The zeros fill what head and tail leave of the total. The subtraction is unsigned, so the
    // total must be at least the size of both together or it wraps to a huge count.
    struct Source {
        std::string head;
        std::size_t zeros;
        std::string tail;
        std::size_t sent = 0;
    } source{head, total - head.size() - tail.size(), tail};
    // The plus sign turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs. libcurl calls it repeatedly, and the position in sent carries over
    // from one call to the next.
    const auto read = +[](char* buffer, std::size_t size, std::size_t count, void* user) -> std::size_t {
        auto& from = *static_cast<Source*>(user);
        std::size_t written = 0;
        const std::size_t capacity = size * count;
        while (written < capacity) {
            const std::size_t at = from.sent;
            if (at < from.head.size()) {
                buffer[written++] = from.head[at];
            } else if (at < from.head.size() + from.zeros) {
                // Zeros are written as one block, limited by the buffer space and by the zeros
                // left. The block advances sent itself, so the loop must skip the single-byte
                // increment below.
                const std::size_t run = std::min(capacity - written, from.head.size() + from.zeros - at);
                std::memset(buffer + written, 0, run);
                written += run;
                from.sent += run;
                continue;
            } else if (at < from.head.size() + from.zeros + from.tail.size()) {
                buffer[written++] = from.tail[at - from.head.size() - from.zeros];
            } else {
                // Once all three pieces are sent the next call writes nothing, and the returned 0
                // tells libcurl that the body has ended.
                break;
            }
            ++from.sent;
        }
        return written;
    };
    quirevane::common::CurlEasy easy(curl_easy_init());
    quirevane::common::CurlList headers(curl_slist_append(
        nullptr, (multipart_content_type().name + ": " + multipart_content_type().value).c_str()));
    // The header without a value stops libcurl from sending Expect and waiting for a 100 Continue.
    // Appending to a list that is not empty keeps its first node, so the owner stays valid and the
    // result can be ignored.
    curl_slist_append(headers.get(), "Expect:");
    if (framing == Framing::Chunked) curl_slist_append(headers.get(), "Transfer-Encoding: chunked");
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_POST, 1L);
    // In chunked mode no size is set, so the server cannot learn the total from the headers.
    if (framing == Framing::DeclaredLength)
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(total));
    curl_easy_setopt(easy.get(), CURLOPT_READFUNCTION, read);
    curl_easy_setopt(easy.get(), CURLOPT_READDATA, &source);
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 60L);
    // Discards the reply body. Returning fewer bytes than were offered would make libcurl abort
    // the transfer.
    curl_easy_setopt(
        easy.get(), CURLOPT_WRITEFUNCTION, +[](char*, std::size_t s, std::size_t n, void*) { return s * n; });
    // Stays 0 if the transfer itself fails, which no expected status equals.
    long status = 0;
    if (curl_easy_perform(easy.get()) == CURLE_OK)
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

TEST_F(TabsIntakeTest, TabsBodyLimitAtTheBoundary) {
    bus.answer("tabs_received", "tabs_ui_ready");
    EXPECT_EQ(post_padded_upload(bridge.url("/api/tabs"), kLargeBodyLimit), 200);
    // A length declared over the limit is refused before the route runs; a body in chunks is
    // refused once the parts it has read hold more than the limit.
    EXPECT_EQ(post_padded_upload(bridge.url("/api/tabs"), kLargeBodyLimit + 1), 413);
    // The count covers what the parts hold, so the extra 1024 bytes leave room for the boundaries
    // and part headers around it.
    EXPECT_EQ(post_padded_upload(bridge.url("/api/tabs"), kLargeBodyLimit + 1024, Framing::Chunked), 400);
    // One such line for two refusals: the upload with the declared length was turned away with 413
    // before any field was read.
    EXPECT_EQ(console.count("❌ Error reading multipart field: request body is larger than 209715200 bytes"),
              1U);
    // The single event belongs to the upload of exactly the permitted size.
    EXPECT_EQ(bus.emitted("tabs_received").size(), 1U);
}

}  // namespace
}  // namespace quirevane::services
