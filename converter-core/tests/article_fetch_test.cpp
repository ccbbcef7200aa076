#include "engine/urls/article_fetch.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>

#include "dropping_peer.hpp"
#include "engine/engine_log.hpp"
#include "engine/urls/pictures_by_host.hpp"
#include "log_capture.hpp"
#include "page_server.hpp"
#include "test_files.hpp"
#include "unreachable_addresses.hpp"

namespace converter_core {
namespace {

using quirevane::test_support::DroppingPeer;
using quirevane::test_support::LogCapture;
using quirevane::test_support::PageServer;
using quirevane::test_support::PageServerStats;
using quirevane::test_support::RefusingPort;
using quirevane::test_support::unresolvable_host;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

PageFetchLimits quick_limits() {
    PageFetchLimits limits;
    limits.timeout = 60s;
    limits.retry_pause = 50ms;
    return limits;
}

const std::string kParagraphs =
    "<p>The council met on Tuesday evening to discuss the new library, which has been planned for years, "
    "and the members agreed, after a long debate, that building work should begin in the spring.</p>"
    "<p>Residents who attended the meeting said that they welcomed the decision, although some of them, "
    "especially those living nearby, worried about the noise and the traffic during construction.</p>"
    "<p>The library will hold more than forty thousand books, a children's corner, and a small cafe, and "
    "it is expected to open to the public in two years, if the weather and the budget allow it.</p>";

// A news-like page whose article holds `extra` after three long paragraphs.
std::string article_page(const std::string& head, const std::string& extra = "") {
    return "<html><head>" + head + "</head><body><nav><a href='/'>Home</a></nav><article>" + kParagraphs +
           extra + "</article></body></html>";
}

class FetchTest : public ::testing::Test {
protected:
    std::string fetch_url(const std::string& path) { return server.url(path); }
    std::expected<ExtractedPage, ConverterError> fetch(const std::string& url, std::size_t index = 0,
                                                       const PageFetchLimits& limits = quick_limits()) {
        return fetch_and_extract(url, images.path(), index, limits);
    }
    PageServer server;
    testing::ScratchFolder images;
};

TEST_F(FetchTest, SendsBrowserHeadersAndReturnsTheArticle) {
    server.page("/story", article_page("<title>Library plans approved</title>"));
    auto page = fetch(server.url("/story"));
    ASSERT_TRUE(page) << page.error().detail;
    EXPECT_EQ(page->title, "Library plans approved");
    EXPECT_THAT(page->content, HasSubstr("forty thousand books"));
    EXPECT_THAT(page->content, Not(HasSubstr("Home")));
    EXPECT_THAT(page->content, Not(HasSubstr("readability-page-1")));
    const auto requests = server.requests("/story");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_THAT(requests[0].find("User-Agent")->second, HasSubstr("Chrome/131.0.0.0 Safari/537.36"));
    EXPECT_EQ(requests[0].find("Accept-Language")->second, "en-US,en;q=0.9");
    EXPECT_THAT(requests[0].find("Accept")->second, HasSubstr("text/html,application/xhtml+xml"));
}

TEST_F(FetchTest, ErrorStatusTwiceFailsAfterTwoAttemptsAPauseApart) {
    server.page("/missing", "nope", "text/html", 404);
    const auto started = std::chrono::steady_clock::now();
    auto page = fetch(server.url("/missing"));
    ASSERT_FALSE(page);
    EXPECT_GE(std::chrono::steady_clock::now() - started, quick_limits().retry_pause);
    EXPECT_EQ(page.error().kind, ConverterError::Kind::Network);
    EXPECT_EQ(page.error().detail, "the site has no such page (404 Not Found)");
    EXPECT_EQ(server.requests("/missing").size(), 2u);
}

TEST_F(FetchTest, SecondAttemptSucceedsAndCarriesTheFirstAnswersCookie) {
    std::atomic<int> calls{0};
    server.route("/flaky", [&](const httplib::Request&, httplib::Response& response) {
        if (calls++ == 0) {
            response.status = 503;
            response.set_header("Set-Cookie", "visitor=1; Path=/");
            return;
        }
        response.set_content(article_page("<title>Back again</title>"), "text/html");
    });
    LogCapture log(engine_logger("converter_core::urls"));
    auto page = fetch(server.url("/flaky"));
    ASSERT_TRUE(page) << page.error().detail;
    EXPECT_EQ(page->title, "Back again");
    const auto requests = server.requests("/flaky");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].find("Cookie")->second, "visitor=1");
    bool logged_retry = false;
    for (const auto& record : log.records()) {
        logged_retry = logged_retry || record.message == fmt::format("Retrying fetch for: {} (attempt 2)",
                                                                     server.url("/flaky"));
    }
    EXPECT_TRUE(logged_retry);
}

TEST_F(FetchTest, BodyThatBreaksOffFailsAtOnce) {
    server.route("/cut", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(100000, "text/html",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          sink.write("<html><body>", 12);
                                          return false;
                                      });
    });
    auto page = fetch(server.url("/cut"));
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().detail, "the page broke off while it was downloaded");
    EXPECT_EQ(server.requests("/cut").size(), 1u);
}

TEST_F(FetchTest, OversizedPageIsRefusedAsUnreadable) {
    server.page("/huge", article_page("<title>Big</title>"));
    PageFetchLimits limits = quick_limits();
    limits.max_page_bytes = 100;
    auto page = fetch(server.url("/huge"), 0, limits);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().detail, "the page is larger than 100 bytes");
}

TEST_F(FetchTest, TimeLimitOnBothAttempts) {
    server.route("/slow", [&](const httplib::Request&, httplib::Response& response) {
        server.wait_for([](const PageServerStats& stats) { return stats.stopping; }, 10s);
        response.set_content("late", "text/html");
    });
    PageFetchLimits limits = quick_limits();
    limits.timeout = 200ms;
    auto page = fetch(server.url("/slow"), 0, limits);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().detail, "the site did not answer within 0.2 s");
}

TEST_F(FetchTest, OnlyWebAddressesAreFetched) {
    auto page = fetch("file:///etc/passwd");
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().detail, "only http and https addresses can be fetched");

    server.route("/to-file", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("file:///etc/passwd", 302);
    });
    auto redirected = fetch(server.url("/to-file"));
    ASSERT_FALSE(redirected);
    EXPECT_EQ(redirected.error().detail, "only http and https addresses can be fetched");
}

// Each way a page can fail reads as what the site did or what the page is; the HTTP library's
// own text, where there is one, goes to the log and not into the words.
TEST_F(FetchTest, EveryFailureSaysWhatTheSiteDidAndLogsTheLibrarysOwnText) {
    const RefusingPort refusing;
    DroppingPeer dropping;
    dropping.drop("/dropped");
    server.page("/gone", "", "text/html", 410);
    server.page("/private", "", "text/html", 403);
    server.page("/busy", "", "text/html", 429);
    server.page("/broken", "", "text/html", 503);
    server.page("/odd", "", "text/html", 418);
    server.page("/paper.pdf", "%PDF-1.7\n", "application/pdf");
    server.page("/empty", "<html><head><title>Empty</title></head><body></body></html>");
    struct Case {
        std::string url;
        ConverterError::Kind kind;
        std::string words;
        bool library_text_logged;
    };
    using Kind = ConverterError::Kind;
    const std::vector<Case> cases = {
        {server.url("/gone"), Kind::Network, "the site has no such page (410 Gone)", false},
        {server.url("/private"), Kind::Network, "the site refused access to the page (403 Forbidden)", false},
        {server.url("/busy"), Kind::Network,
         "the site turned the request away for now; try again later (429 Too Many Requests)", false},
        {server.url("/broken"), Kind::Network,
         "the site failed to serve the page; try again later (503 Service Unavailable)", false},
        {server.url("/odd"), Kind::Network, "the site answered 418 I'm a teapot instead of the page", false},
        {refusing.url("/a"), Kind::Network, "the site refused the connection", true},
        {"http://" + unresolvable_host() + "/a", Kind::Network,
         "the host name " + unresolvable_host() + " is unknown", true},
        {dropping.base_url() + "/dropped", Kind::Network, "the site closed the connection without answering",
         true},
        {server.url("/paper.pdf"), Kind::Processing, "the address gives application/pdf, not a web page",
         false},
        {server.url("/empty"), Kind::Processing, "the page has no readable article", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.url);
        LogCapture log(engine_logger("converter_core::urls"));
        auto page = fetch(test.url);
        ASSERT_FALSE(page);
        EXPECT_EQ(page.error().kind, test.kind);
        EXPECT_EQ(page.error().detail, test.words);
        const std::string logged_start = "Could not use " + test.url + ": ";
        std::vector<std::string> library_texts;
        for (const auto& record : log.records()) {
            if (record.message.starts_with(logged_start))
                library_texts.push_back(record.message.substr(logged_start.size()));
        }
        EXPECT_EQ(!library_texts.empty(), test.library_text_logged);
        for (const auto& text : library_texts) {
            EXPECT_FALSE(text.empty());
            EXPECT_THAT(page.error().detail, Not(HasSubstr(text)));
        }
    }
}

TEST_F(FetchTest, TitleFallsBackToTheTitleTextThenToTheAddressLabel) {
    // The extractor reads the document's title element; one hidden in a comment only the raw text has.
    server.page("/hidden-title", article_page("<!--<title>  Home  </title>-->"));
    auto titled = fetch(server.url("/hidden-title"));
    ASSERT_TRUE(titled) << titled.error().detail;
    EXPECT_EQ(titled->title, "Home");

    server.page("/news/item", article_page(""));
    auto labelled = fetch(server.url("/news/item?id=7"));
    ASSERT_TRUE(labelled) << labelled.error().detail;
    EXPECT_EQ(labelled->title, "127.0.0.1/news/item");
}

TEST_F(FetchTest, PageInALegacyCharsetDeclaredOnlyInTheDocument) {
    const std::string page =
        "<html><head><meta charset=\"windows-1252\"><title>Caf\xE9 news</title></head><body><article>" +
        kParagraphs +
        "<p>Le caf\xE9 \x93"
        "du coin\x94 ouvre demain, et tout le quartier, "
        "semble-t-il, attend ce moment avec impatience depuis des mois.</p></article></body></html>";
    server.page("/latin", page, "text/html");
    auto fetched = fetch(server.url("/latin"));
    ASSERT_TRUE(fetched) << fetched.error().detail;
    EXPECT_EQ(fetched->title, "Caf\xC3\xA9 news");
    EXPECT_THAT(fetched->content, HasSubstr("Le caf\xC3\xA9 \xE2\x80\x9C"
                                            "du coin\xE2\x80\x9D"));
}

TEST_F(FetchTest, DataUrlImagesAreSavedAsFilesAndStartNoDownload) {
    const std::string data_url = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAkQBADs=";
    server.page("/data",
                article_page("<title>Inline</title>", "<p><img src=\"" + data_url + "\" alt=pixel></p>"));
    auto page = fetch(server.url("/data"));
    ASSERT_TRUE(page) << page.error().detail;
    EXPECT_THAT(page->content, HasSubstr("src=\"images/url_1_img_1.gif\""));
    EXPECT_THAT(page->content, Not(HasSubstr("data:")));
    EXPECT_EQ(server.stats().started, 1u);
    EXPECT_TRUE(std::filesystem::exists(images.path() / "url_1_img_1.gif"));
}

TEST_F(FetchTest, ImagesAreNumberedAmongAllSourcesAndSavedLocally) {
    const auto png_bytes = testing::fixture("pixel.png");
    const std::string png(png_bytes.begin(), png_bytes.end());
    server.page("/pics/a", png, "image/png");
    server.page("/pics/c", png, "image/png");
    server.page(
        "/pics/story",
        article_page("<title>Pictures</title>",
                     "<p><img src=\"a\"></p><p><img "
                     "src=\"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAkQBADs=\"></p>"
                     "<p><img src=\"" +
                         server.url("/pics/c") + "\"></p>"));
    auto page = fetch(server.url("/pics/story"), 4);
    ASSERT_TRUE(page) << page.error().detail;
    EXPECT_THAT(page->content, HasSubstr("src=\"images/url_5_img_1.png\""));
    EXPECT_THAT(page->content, HasSubstr("src=\"images/url_5_img_3.png\""));
    EXPECT_THAT(page->content, HasSubstr("src=\"images/url_5_img_2.gif\""));
    EXPECT_EQ(testing::read_text(images.path() / "url_5_img_1.png"), png);
    EXPECT_TRUE(std::filesystem::exists(images.path() / "url_5_img_3.png"));
    // The image client sends none of the page client's headers.
    EXPECT_EQ(server.requests("/pics/a")[0].count("Accept-Language"), 0u);
}

TEST_F(FetchTest, SameImageTwiceIsDownloadedOnceAndBothPointAtItsFile) {
    const auto png = testing::fixture("pixel.png");
    server.page("/twice.png", std::string(png.begin(), png.end()), "image/png");
    const std::string image = "<p><img src=\"" + server.url("/twice.png") + "\"></p>";
    server.page("/twice", article_page("<title>Twice</title>", image + image));
    auto page = fetch(server.url("/twice"));
    ASSERT_TRUE(page) << page.error().detail;
    EXPECT_EQ(server.requests("/twice.png").size(), 1u);
    EXPECT_THAT(page->content, Not(HasSubstr("url_1_img_2.png")));
    EXPECT_THAT(page->content,
                HasSubstr("<img src=\"images/url_1_img_1.png\"></p><p><img src=\"images/url_1_img_1.png\">"));
}

// No remote reference stays: a picture that cannot be had leaves its alt text.
TEST_F(FetchTest, FailedOrUnusablePicturesLeaveTheirAltText) {
    server.page("/broken.png", "", "text/plain", 500);
    server.page("/text.png", "not a picture", "image/png");
    server.page(
        "/with-broken",
        article_page("<title>Broken</title>",
                     "<p><img src=\"/broken.png\" alt=\"a chart\"></p><p><img src=\"/text.png\" alt=\"b\">"
                     "<img src=\"file:///etc/hostname\" alt=\"c\"><img src=\"javascript:x()\"></p>"));
    auto page = fetch(server.url("/with-broken"));
    ASSERT_TRUE(page) << page.error().detail;
    EXPECT_THAT(page->content, HasSubstr("<p>a chart</p><p>bc</p>"));
    EXPECT_THAT(page->content, Not(HasSubstr("<img")));
}

// The page's eight downloads at once take pictures of other hosts beside these (see the image
// download tests).
TEST_F(FetchTest, AtMostSixImagesOfOneHostDownloadAtOnce) {
    constexpr std::size_t kImages = 20;
    std::string pictures;
    for (std::size_t i = 0; i < kImages; ++i) {
        const std::string path = "/many/" + std::to_string(i) + ".png";
        pictures += "<p><img src=\"" + path + "\"></p>";
        server.route(path, [&](const httplib::Request&, httplib::Response& response) {
            // Hold each answer until six run at once, or every request has arrived.
            server.wait_for(
                [](const PageServerStats& stats) {
                    return stats.in_flight >= picture_downloads_per_host || stats.started == kImages + 1 ||
                           stats.stopping;
                },
                10s);
            const auto png = testing::fixture("pixel.png");
            response.set_content(std::string(png.begin(), png.end()), "image/png");
        });
    }
    server.page("/many", article_page("<title>Gallery</title>", pictures));
    auto page = fetch(server.url("/many"));
    ASSERT_TRUE(page) << page.error().detail;
    EXPECT_EQ(server.stats().max_in_flight, picture_downloads_per_host);
    EXPECT_EQ(server.stats().finished, kImages + 1);
    for (std::size_t i = 1; i <= kImages; ++i) {
        EXPECT_THAT(page->content, HasSubstr(fmt::format("images/url_1_img_{}.png", i)));
    }
}

// The extractor's tree is handed on without parsing its text again, except when it has a shape
// the parser never builds: here the layout table's cell that holds the article.
TEST_F(FetchTest, ArticleTakenFromALayoutTableCellHoldsNoStrayCell) {
    const auto page = testing::fixture("readability/table_layout.html");
    server.page("/recipe", std::string(page.begin(), page.end()));
    auto fetched = fetch(server.url("/recipe"));
    ASSERT_TRUE(fetched) << fetched.error().detail;
    EXPECT_THAT(fetched->content, HasSubstr("Peel and slice six apples"));
    EXPECT_THAT(fetched->content, Not(HasSubstr("<td")));
}

TEST_F(FetchTest, HeadingsAreRelevelled) {
    server.page("/headed", article_page("<title>Headed</title>", "<h2>Part one</h2><p>More words here.</p>"));
    auto page = fetch(server.url("/headed"));
    ASSERT_TRUE(page) << page.error().detail;
    EXPECT_THAT(page->content, HasSubstr("<h3>Part one</h3>"));
}

}  // namespace
}  // namespace converter_core
