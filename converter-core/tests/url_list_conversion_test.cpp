/*
 * Converts address lists into EPUB books and checks what comes out: the results, the progress
 * reports, the log lines, the chapter files in the work folder and the entries of the book. A
 * local page server answers the addresses, and a run object supplies the folders and settings.
 * ProgressLog gathers what the sink is told, and PageConcurrency holds page answers back so that
 * fetches running together can be counted. Within a test the routes and any log capture are set up
 * before the conversion starts, because it fetches and logs while it runs.
 */
#include "engine/urls/url_list_conversion.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "book_reader.hpp"
#include "common/base64.hpp"
#include "conversion_run.hpp"
#include "engine/engine_log.hpp"
#include "epub_check.hpp"
#include "log_capture.hpp"
#include "page_server.hpp"
#include "test_files.hpp"
#include "unreachable_addresses.hpp"

namespace converter_core {
namespace {

namespace fs = std::filesystem;
using quirevane::test_support::LogCapture;
using quirevane::test_support::PageServer;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A small article page that the readable-article extractor keeps, with one relative picture.
std::string article_page(const std::string& title, const std::string& picture) {
    // The same block of paragraphs is put in before and after the picture, so the four made here
    // give an article of eight, with the picture in the middle of the text and not at an edge an
    // extractor might trim.
    std::string paragraphs;
    for (int i = 0; i < 4; ++i) {
        paragraphs += fmt::format(
            "<p>{} is a short story about rivers, bridges and the people who cross them, told in plain "
            "words, "
            "with enough sentences, commas and detail that a reader would call it an article rather than a "
            "list of links or a page footer.</p>\n",
            title);
    }
    // The title goes in without escaping. Inside the title element a parser reads characters such
    // as & and < as text, which the escaping test relies on. The navigation and the footer are
    // there to be left out of the chapter.
    return fmt::format(
        "<!DOCTYPE html><html><head><title>{0}</title></head><body>"
        "<nav><a href=\"/\">Home</a> | <a href=\"/about\">About</a></nav>"
        "<article><h1>{0}</h1>{1}<p><img src=\"{2}\" alt=\"A picture\"></p>{1}</article>"
        "<footer>Copyright</footer></body></html>",
        title, paragraphs, picture);
}

// Every report a sink received, in the order the sink was called.
class ProgressLog {
public:
    // The returned function keeps a pointer to this object, so the log has to outlive the
    // conversion it is handed to. The lock is there because reports may come from several fetches
    // running at once.
    UrlProgressSink sink() {
        return [this](const UrlProgress& report) {
            std::lock_guard lock(mutex_);
            reports_.push_back(report);
        };
    }
    // Gives a copy made under the lock, so a caller can walk through it while the sink might still
    // be adding reports.
    std::vector<UrlProgress> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }

private:
    // Mutable so that the const reader can lock it as well as the sink.
    mutable std::mutex mutex_;
    std::vector<UrlProgress> reports_;
};

// Counts the page requests running at the same time. The pages hold their answers back until
// four have been in flight at once, so the conversion's own limit is what decides how many run
// together. Should four never come together, the first wait to run out ends the holding.
class PageConcurrency {
public:
    // Called by a page handler before it answers. The maximum never goes down, so once four
    // requests have met here every later one passes the wait at once; the first three of them are
    // woken by the notification of the fourth.
    void hold() {
        std::unique_lock lock(mutex_);
        ++in_flight_;
        max_in_flight_ = std::max(max_in_flight_, in_flight_);
        changed_.notify_all();
        // The wait gives up the lock while it sleeps, which is what lets the next requests in to
        // be counted. It comes back false only when 60 seconds passed with neither four together
        // nor an earlier surrender.
        if (!changed_.wait_for(lock, std::chrono::seconds(60),
                               [&] { return max_in_flight_ >= 4 || gave_up_; }))
            gave_up_ = true;
        // Wakes the requests still waiting so that they see the surrender. Without it each of them
        // would sleep out its own 60 seconds.
        changed_.notify_all();
        // The lock is held again after the wait, so the count drops in step with the additions
        // above. The request counts as in flight for as long as its answer is held back.
        --in_flight_;
    }
    std::size_t max_in_flight() const {
        std::lock_guard lock(mutex_);
        return max_in_flight_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t in_flight_ = 0;
    std::size_t max_in_flight_ = 0;
    // Once set it stays set, so requests that arrive later do not wait either and a slow run costs
    // one wait, not one for each batch.
    bool gave_up_ = false;
};

using UrlRun = testing::ConversionRun;

// Keeps the texts in the order they were logged and drops the levels, so the checks built on it
// say nothing about how severe a message was.
std::vector<std::string> messages(const LogCapture& log) {
    std::vector<std::string> texts;
    for (const auto& record : log.records()) texts.push_back(record.message);
    return texts;
}

// The large run of this group: it follows twenty addresses through the results, the reports, the
// work folder and the book, with two failures placed inside the list to show that neither shifts
// the chapters after it.
TEST(ConvertUrls, TwentyPagesWithTwoFailuresBecomeOneChapterEachInListOrder) {
    PageServer server;
    PageConcurrency pages;
    const std::string picture = testing::read_text(fs::path(QUIREVANE_TEST_DATA) / "pixel.png");
    // These are indexes from zero, while paths and chapters count from one: index 4 is served as
    // /articles/5.html and becomes chapter_5.html.
    const std::set<std::size_t> failing = {4, 12};
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < 20; ++i) {
        const std::string path = fmt::format("/articles/{}.html", i + 1);
        // The picture is given relative to the page, so img/5.png on /articles/5.html has to be
        // fetched from /articles/img/5.png, the route added below.
        const std::string page =
            article_page(fmt::format("Article {}", i + 1), fmt::format("img/{}.png", i + 1));
        const bool fails = failing.contains(i);
        // The page text and the flag are copied into the handler because it runs after this loop
        // step has ended. The counter is taken by reference, since all twenty handlers must count
        // in the same one.
        server.route(path, [&pages, page, fails](const httplib::Request&, httplib::Response& response) {
            // Held before the answer is written, so the fetch stays open while it is counted.
            // Picture requests do not pass here and leave the count alone.
            pages.hold();
            quirevane::test_support::answer(response, fails ? 404 : 200, fails ? "" : page);
        });
        server.page(fmt::format("/articles/img/{}.png", i + 1), picture, "image/png");
        urls.push_back(server.url(path));
    }
    // With true the work folder is still there after a successful conversion, and the chapter
    // files checked further down can be read from it.
    UrlRun run(true);
    ProgressLog progress;

    const auto output = convert_urls(urls, "River & Bridge <Stories>", progress.sink(), run.config);

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    // The characters &, < and > each become one underscore, while the spaces stay as they are.
    EXPECT_EQ(output->file_name, "River _ Bridge _Stories_.epub");
    EXPECT_EQ(fs::path(output->epub_path), run.config.output_dir / output->file_name);
    // Four is the bound the conversion must keep. The lower bound is only two, so a machine too
    // slow to bring four together still passes as long as fetches did overlap.
    EXPECT_LE(pages.max_in_flight(), 4u);
    EXPECT_GE(pages.max_in_flight(), 2u);

    // One result per address, in list order.
    ASSERT_EQ(output->url_results.size(), 20u);
    // Position i of the results belongs to address i of the list, whatever order the fetches
    // finished in.
    for (std::size_t i = 0; i < 20; ++i) {
        const auto& result = output->url_results[i];
        EXPECT_EQ(result.url, urls[i]);
        EXPECT_EQ(result.success, !failing.contains(i)) << i;
        if (failing.contains(i)) {
            EXPECT_EQ(result.error_message, "Network error: the site has no such page (404 Not Found)");
        } else {
            // A success carries no message at all, which is not the same as an empty one.
            EXPECT_EQ(result.error_message, std::nullopt);
        }
    }

    // For every address "processing" first, then its one final report; never more than four
    // addresses between the two.
    const auto reports = progress.reports();
    // Two reports for each of the twenty addresses, failures included.
    ASSERT_EQ(reports.size(), 40u);
    // Reports of different addresses may be mixed, so they are sorted by index here. Within one
    // index they keep the order of arrival, which the checks on the first and second report need.
    std::map<std::uint64_t, std::vector<UrlProgress>> by_address;
    // A running count of addresses that were started and not yet finished. It is unsigned, so a
    // final report arriving before its start would wrap it round to a huge number and fail the
    // limit below.
    std::size_t active = 0;
    std::size_t most_active = 0;
    for (const auto& report : reports) {
        EXPECT_EQ(report.total, 20u);
        // Stops the test before the index is used on the list of addresses in the next line.
        ASSERT_LT(report.current, 20u);
        EXPECT_EQ(report.url, urls[report.current]);
        by_address[report.current].push_back(report);
        active = report.status == UrlStatus::Processing ? active + 1 : active - 1;
        most_active = std::max(most_active, active);
    }
    EXPECT_LE(most_active, 4u);
    ASSERT_EQ(by_address.size(), 20u);
    for (const auto& [index, seen] : by_address) {
        // Asserted, not just expected, because the second report is read below without a further
        // check.
        ASSERT_EQ(seen.size(), 2u) << index;
        EXPECT_EQ(seen[0].status, UrlStatus::Processing);
        EXPECT_EQ(seen[0].error, std::nullopt);
        if (failing.contains(index)) {
            EXPECT_EQ(seen[1].status, UrlStatus::Failed);
            // The sink and the returned results must give the same reason for a failure.
            EXPECT_EQ(seen[1].error, output->url_results[index].error_message);
        } else {
            EXPECT_EQ(seen[1].status, UrlStatus::Success);
            EXPECT_EQ(seen[1].error, std::nullopt);
        }
    }

    // The chapter files, kept in the work folder.
    const auto folders = run.work_folders();
    // There must be exactly one folder before the first is taken; an empty list has no front.
    ASSERT_EQ(folders.size(), 1u);
    const fs::path work = folders.front();
    EXPECT_TRUE(fs::exists(work / "content.html"));
    const std::string first = testing::read_text(work / "chapter_1.html");
    EXPECT_THAT(first, StartsWith("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n"));
    // The chapter number is put before the page's own title, so the page Article 1 at the head of
    // the list becomes "1. Article 1".
    EXPECT_THAT(first, HasSubstr("    <title>1. Article 1</title>\n"));
    EXPECT_THAT(first, HasSubstr("    <h1>1. Article 1</h1>\n"));
    EXPECT_THAT(first, HasSubstr("    <p><strong>Source:</strong> <a href=\"" + urls[0] + "\">" + urls[0] +
                                 "</a></p>\n"));
    // The picture gets a new name from the number of its address and its own number in that page.
    // The name it had on the server, img/1.png, does not survive.
    EXPECT_THAT(first, HasSubstr("src=\"images/url_1_img_1.png\""));
    // The word stands only in the page's footer, so its absence shows that the chapter holds the
    // extracted article and not the whole page.
    EXPECT_THAT(first, Not(HasSubstr("Copyright")));
    EXPECT_TRUE(fs::exists(work / "images" / "url_1_img_1.png"));
    // A failed address still takes its place with a chapter that names the address and the reason.
    // It is compared as a whole, so any change to the layout of this page shows up here.
    EXPECT_EQ(testing::read_text(work / "chapter_5.html"),
              "<!DOCTYPE html>\n"
              "<html lang=\"en\">\n"
              "<head>\n"
              "    <meta charset=\"UTF-8\">\n"
              "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
              "    <title>5. Failed to fetch</title>\n"
              "</head>\n"
              "<body>\n"
              "    <h1>5. Failed to fetch</h1>\n"
              "    <p><strong>Source:</strong> <a href=\"" +
                  urls[4] + "\">" + urls[4] +
                  "</a></p>\n"
                  "    <p style=\"color: red;\"><em>Error: Network error: the site has no such page (404 Not "
                  "Found)</em></p>\n"
                  "</body>\n"
                  "</html>");
    // After two failures the last address is still chapter 20, so a failure uses up its number.
    EXPECT_THAT(testing::read_text(work / "chapter_20.html"), HasSubstr("<h1>20. Article 20</h1>"));

    // The book: twenty chapters and the eighteen pictures, valid.
    const auto names = testing::entry_names(output->epub_path);
    // The two chapters that only report an error are packed as well, which is why this is twenty
    // and not eighteen.
    EXPECT_EQ(
        std::count_if(names.begin(), names.end(),
                      [](const std::string& name) { return name.find("chapter_") != std::string::npos; }),
        20);
    // Twenty addresses less the two failing ones, whose empty answers link to no picture.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& name) { return name.find("url_") != std::string::npos; }),
              18);
    const auto report = quirevane::test_support::run_epubcheck(output->epub_path);
    // Checked first, because zero errors from a checker that did not run would prove nothing.
    ASSERT_TRUE(report.ran);
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
}

// A missing sink is allowed and changes what is logged: the start of each address and the closing
// summary stay, the line with each address's outcome is left out.
TEST(ConvertUrls, WithoutASinkLogsOnlyTheStartOfEachAddressAndFetchesRepeatsApart) {
    PageServer server;
    // The picture is written into the page as a data URL, so the page needs no picture route on
    // the server.
    server.page("/a", article_page("Same page", "data:image/png;base64,AAAA"));
    // The same address twice has to give two requests and two chapters. Nothing is shared between
    // equal addresses, so results still match the list by position.
    const std::vector<std::string> urls = {server.url("/a"), server.url("/a")};
    UrlRun run(false);
    // Attached to the logger by the name the conversion logs under, and before the call, so that
    // its first line is caught too.
    LogCapture log(engine_logger("converter_core::urls"));

    const auto output = convert_urls(urls, "Twice", nullptr, run.config);

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    ASSERT_EQ(output->url_results.size(), 2u);
    EXPECT_TRUE(output->url_results[0].success && output->url_results[1].success);
    EXPECT_EQ(server.requests("/a").size(), 2u);
    const auto texts = messages(log);
    EXPECT_THAT(texts, Contains("Processing URL 1/2: " + urls[0]));
    EXPECT_THAT(texts, Contains("Processing URL 2/2: " + urls[1]));
    EXPECT_THAT(texts, Contains("Processed 2/2 URLs successfully"));
    EXPECT_THAT(texts, Not(Contains(StartsWith("✅"))));
    EXPECT_THAT(texts, Not(Contains(StartsWith("❌"))));
    // Without the setting that keeps it, the work folder is gone after a success.
    EXPECT_TRUE(run.work_folders().empty());
    const auto chapters = testing::entry_names(output->epub_path);
    EXPECT_EQ(
        std::count_if(chapters.begin(), chapters.end(),
                      [](const std::string& name) { return name.find("chapter_") != std::string::npos; }),
        2);
}

TEST(ConvertUrls, EscapesTheAddressAndTheTitleInTheChapter) {
    PageServer server;
    server.page("/q", article_page("Tom & Jerry <Live>", "data:image/png;base64,AAAA"));
    // The & and the quotes are written raw, so they test the escaping of the address in both
    // places where the chapter shows it.
    const std::string url = server.url("/q") + "?a=1&b=\"2\"";
    UrlRun run(true);
    ProgressLog progress;
    LogCapture log(engine_logger("converter_core::urls"));

    // The book title is three spaces, which leaves nothing to build a file name from.
    const auto output = convert_urls({url}, "   ", progress.sink(), run.config);

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    // A title without any letter still gives a book, under a name that cannot be mistaken.
    EXPECT_EQ(output->file_name, "ebook.epub");
    const auto folders = run.work_folders();
    ASSERT_EQ(folders.size(), 1u);
    const std::string chapter = testing::read_text(folders.front() / "chapter_1.html");
    // The title came from the page with its & and angle brackets read as text; left unescaped
    // here, the chapter would gain an unknown element and stop being valid XHTML.
    EXPECT_THAT(chapter, HasSubstr("<title>1. Tom &amp; Jerry &lt;Live&gt;</title>"));
    // In the attribute the quotes are escaped too, since a raw one would end the value. In the
    // visible text they stay quotes and only the & is escaped.
    EXPECT_THAT(chapter, HasSubstr("<a href=\"" + server.url("/q") + "?a=1&amp;b=&quot;2&quot;\">" +
                                   server.url("/q") + "?a=1&amp;b=\"2\"</a>"));
    // This query is logged in full, unlike the signed ones in the next test.
    EXPECT_THAT(messages(log), Contains("✅ Successfully processed URL 1/1: " + url));
    EXPECT_THAT(messages(log), Contains(StartsWith("Debug mode: preserved temp files at \"")));
}

TEST(ConvertUrls, SignedAddressesAreLoggedWithoutTheirQuery) {
    PageServer server;
    server.page("/a", article_page("Signed page", "data:image/png;base64,AAAA"));
    // One address succeeds and one fails, so both kinds of outcome line are covered. The same
    // marker value sits in both queries and can be searched for in one go.
    const std::vector<std::string> urls = {server.url("/a") + "?token=s3cr3t",
                                           server.url("/missing") + "?X-Amz-Signature=s3cr3t"};
    UrlRun run(false);
    ProgressLog progress;
    LogCapture log(engine_logger("converter_core::urls"));

    const auto output = convert_urls(urls, "Signed", progress.sink(), run.config);

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    const auto texts = messages(log);
    // The whole query is replaced, not just the value of one parameter, while the path stays
    // readable.
    EXPECT_THAT(texts, Contains("Processing URL 1/2: " + server.url("/a") + "?[redacted]"));
    EXPECT_THAT(texts, Contains("✅ Successfully processed URL 1/2: " + server.url("/a") + "?[redacted]"));
    EXPECT_THAT(texts, Contains(AllOf(StartsWith("❌ Failed to process URL 2/2: " + server.url("/missing") +
                                                 "?[redacted] - Error: "),
                                      HasSubstr("404 Not Found"))));
    // Covers every line captured, so a message added later that prints the raw address would be
    // caught as well.
    EXPECT_THAT(texts, Each(Not(HasSubstr("s3cr3t"))));
    // The report to the window keeps the address as the user gave it.
    const auto reports = progress.reports();
    ASSERT_FALSE(reports.empty());
    // The failing address is looked for, with its query complete.
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                            [&](const UrlProgress& report) { return report.url == urls[1]; }));
}

// The fetches use the user name and password of an address; the book, the results and the log
// never hold them: not in the source lines, the links made absolute against the page, the
// failed chapter's error, nor the log.
TEST(ConvertUrls, TheBookAndTheLogKeepNoUserInformationOfTheAddresses) {
    PageServer server;
    server.page("/pixel.png", testing::read_text(fs::path(QUIREVANE_TEST_DATA) / "pixel.png"), "image/png");
    // Built here and not with article_page, because the paragraphs need a relative link to show
    // how it is made absolute.
    std::string paragraphs;
    for (int i = 0; i < 4; ++i) {
        paragraphs +=
            "<p>A private page about rivers, bridges and the people who cross them, told in plain words with "
            "enough sentences, commas and detail, and a <a href=\"next.html\">link to the next page</a>.</p>";
    }
    server.page("/private/a.html",
                "<!DOCTYPE html><html><head><title>Private</title></head><body><article>"
                "<h1>Private</h1>" +
                    paragraphs + "<p><img src=\"/pixel.png\" alt=\"A pixel\"></p></article></body></html>");
    const auto with_user = [&](const std::string& path) {
        return "http://reader:s3cr3t@" + server.url(path).substr(std::string("http://").size());
    };
    const std::vector<std::string> urls = {with_user("/private/a.html"), with_user("/private/missing")};
    UrlRun run(false);
    LogCapture log(engine_logger("converter_core::urls"));

    const auto output = convert_urls(urls, "Private", nullptr, run.config);

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    // What HTTP basic authentication sends: the word Basic, then name and password joined by a
    // colon in base64.
    const std::string basic = "Basic " + quirevane::common::encode_base64(std::string_view("reader:s3cr3t"));
    // The picture is in the list too: its address on the page holds no user information, yet its
    // fetch has to send the page's. Every request to a path is looked at, so a repeated attempt
    // needs the header as well.
    for (const char* path : {"/private/a.html", "/pixel.png", "/private/missing"}) {
        const auto requests = server.requests(path);
        ASSERT_FALSE(requests.empty()) << path;
        for (const auto& headers : requests) {
            const auto authorization = headers.find("Authorization");
            ASSERT_NE(authorization, headers.end()) << path;
            EXPECT_EQ(authorization->second, basic) << path;
        }
    }
    const auto contents = testing::book_contents(output->epub_path);
    // All entries are searched, not only chapters, so the package files and the table of contents
    // are covered too.
    for (const auto& [name, content] : contents) {
        EXPECT_THAT(content, Not(HasSubstr("s3cr3t"))) << name;
        EXPECT_THAT(content, Not(HasSubstr("reader"))) << name;
    }
    // The source line must keep the plain address, both as target and as visible text.
    const std::string& first = contents.at("OEBPS/chapter_001.xhtml");
    EXPECT_THAT(first, HasSubstr("<a href=\"" + server.url("/private/a.html") + "\">" +
                                 server.url("/private/a.html") + "</a>"));
    // next.html is resolved against /private/a.html and gives /private/next.html, without the user
    // information that the page's own address had.
    EXPECT_THAT(first,
                HasSubstr("<a href=\"" + server.url("/private/next.html") + "\">link to the next page</a>"));
    EXPECT_THAT(first, HasSubstr("images/"));
    // A failed chapter shows its source as well, so the same rule has to hold on that road.
    EXPECT_THAT(
        contents.at("OEBPS/chapter_002.xhtml"),
        HasSubstr("<a href=\"" + server.url("/private/missing") + "\">" + server.url("/private/missing")));
    EXPECT_THAT(contents.at("OEBPS/chapter_002.xhtml"),
                HasSubstr("the site has no such page (404 Not Found)"));
    EXPECT_THAT(messages(log), Each(Not(HasSubstr("s3cr3t"))));
    EXPECT_THAT(messages(log), Contains("Processing URL 1/2: " + server.url("/private/a.html")));
    const auto report = quirevane::test_support::run_epubcheck(output->epub_path);
    ASSERT_TRUE(report.ran);
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
}

// An address that answers something other than a web page fails with what it answered; its
// bytes never become a chapter. The pages beside it make the book.
TEST(ConvertUrls, AnswersThatAreNoWebPageFailWithTheirType) {
    PageServer server;
    const std::string png = testing::read_text(fs::path(QUIREVANE_TEST_DATA) / "pixel.png");
    // The reason does two jobs: it is the type the error message must name, and a null one marks
    // the case that has to succeed.
    struct Case {
        const char* path;
        std::string body;
        const char* content_type;
        const char* reason;  // nullptr for a page
    };
    // The type in the message is lower case and has no parameters, so "Application/RSS+XML;
    // charset=utf-8" gives application/rss+xml. Bytes that begin like a PDF count as one even when
    // labelled text/html. With no type given, data holding zero bytes is application/octet-stream;
    // its length of 10 is written out because the literal would otherwise end at the first zero.
    // The first page's relative picture finds the route of the /pixel.png case.
    const std::vector<Case> cases = {
        {"/story.html", article_page("A story", "pixel.png"), "text/html; charset=utf-8", nullptr},
        {"/paper.pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj<<>>endobj\n", "application/pdf",
         "application/pdf"},
        {"/pixel.png", png, "image/png", "image/png"},
        {"/data.json", R"({"title":"<b>not a page</b>"})", "application/json", "application/json"},
        {"/feed", "<?xml version=\"1.0\"?><rss><channel/></rss>", "Application/RSS+XML; charset=utf-8",
         "application/rss+xml"},
        {"/labelled.html", "%PDF-1.4\n", "text/html", "application/pdf"},
        {"/zero", std::string("MZ\0\0binary", 10), "", "application/octet-stream"},
    };
    std::vector<std::string> urls;
    for (const auto& test : cases) {
        server.page(test.path, test.body, test.content_type);
        urls.push_back(server.url(test.path));
    }
    UrlRun run(true);
    const auto output = convert_urls(urls, "Mixed answers", nullptr, run.config);
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    ASSERT_EQ(output->url_results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        // Success is expected exactly where the case gives no reason.
        EXPECT_EQ(output->url_results[i].success, cases[i].reason == nullptr);
        if (cases[i].reason) {
            EXPECT_EQ(
                output->url_results[i].error_message,
                std::string("Processing error: the address gives ") + cases[i].reason + ", not a web page");
        }
    }
    // Failed addresses do have chapters, so the search makes sure those hold only the error and
    // none of the answer's bytes.
    for (const auto& [name, text] : testing::book_contents(output->epub_path)) {
        EXPECT_THAT(text, Not(HasSubstr("%PDF"))) << name;
        EXPECT_THAT(text, Not(HasSubstr("not a page"))) << name;
    }
    const auto report = quirevane::test_support::run_epubcheck(output->epub_path);
    ASSERT_TRUE(report.ran);
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
}

// A picture that does not decode is dropped from its chapter with its alt text kept, so the
// book packs nothing a reader cannot show.
TEST(ConvertUrls, PicturesThatDoNotDecodeAreLeftOutOfTheBook) {
    PageServer server;
    const std::string png = testing::read_text(fs::path(QUIREVANE_TEST_DATA) / "pixel.png");
    const std::string jpeg = testing::read_text(fs::path(QUIREVANE_TEST_DATA) / "pixel.jpg");
    // Only the first picture is whole. The PNG keeps 33 bytes, its 8 byte signature and the 25
    // byte header chunk, with no image data. The JPEG loses its last two bytes, the end marker.
    // The GIF is 13 bytes of header and screen description without a frame, given with its length
    // because it holds zero bytes.
    const std::pair<const char*, std::string> pictures[] = {
        {"whole.png", png},
        {"header-only.png", png.substr(0, 33)},
        {"cut.jpg", jpeg.substr(0, jpeg.size() - 2)},
        {"cut.gif", std::string("GIF89a\x01\0\x01\0\x80\0\0", 13)},
    };
    std::vector<std::string> urls;
    for (const auto& [name, bytes] : pictures) {
        // All four are served as image/png, so the JPEG and the GIF also carry a label that does
        // not fit their bytes.
        server.page(std::string("/img/") + name, bytes, "image/png");
        server.page(std::string("/") + name + ".html", article_page(name, std::string("img/") + name));
        urls.push_back(server.url(std::string("/") + name + ".html"));
    }
    UrlRun run(true);
    const auto output = convert_urls(urls, "Cut pictures", nullptr, run.config);
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    // Counts the packed pictures by the url_ in their names.
    std::size_t packed = 0;
    for (const auto& [name, text] : testing::book_contents(output->epub_path)) {
        if (name.find("url_") != std::string::npos) ++packed;
        // Passes over entries that are no chapters and over the first chapter, whose picture is
        // whole and may stay.
        if (name.find("chapter_") == std::string::npos || name.find("chapter_001") != std::string::npos)
            continue;
        EXPECT_THAT(text, Not(HasSubstr("<img"))) << name;
        // The alt text that article_page gives each picture has to remain as words where the
        // picture was.
        EXPECT_THAT(text, HasSubstr("A picture")) << name;
    }
    EXPECT_EQ(packed, 1u);
    const auto report = quirevane::test_support::run_epubcheck(output->epub_path);
    ASSERT_TRUE(report.ran);
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
}

TEST(ConvertUrls, FailsWhenNoAddressSucceededAndRemovesTheWorkFolderAllTheSame) {
    PageServer server;
    // The number of reports is two for each address: a start and a failure.
    struct Case {
        const char* name;
        std::vector<std::string> urls;
        std::size_t reports;
    };
    // An empty list counts as having no success and fails with the same message. Text that is no
    // address at all is still reported like one that was tried, which gives 2 x 2 = 4.
    const std::vector<Case> cases = {
        {"empty list", {}, 0},
        {"every address fails", {server.url("/missing"), "not an address"}, 4},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets fresh folders, so a file left by one cannot be taken for the work of the
        // next.
        UrlRun run(true);
        ProgressLog progress;
        LogCapture log(engine_logger("converter_core::urls"));

        const auto output = convert_urls(test.urls, "Nothing", progress.sink(), run.config);

        ASSERT_FALSE(output.has_value());
        EXPECT_EQ(display_converter_error(output.error()), "Processing error: All URLs failed to process");
        // The run asks to keep the folder, but that holds for a success only; a failed conversion
        // cleans up and leaves no half-made book in the output folder either.
        EXPECT_TRUE(run.work_folders().empty());
        EXPECT_TRUE(fs::is_empty(run.config.output_dir));
        EXPECT_EQ(progress.reports().size(), test.reports);
        EXPECT_THAT(messages(log),
                    Contains(fmt::format("Starting concurrent processing of {} URLs", test.urls.size())));
    }
}

// A dead address costs each attempt only the configured time: with one second per attempt it is
// given up long before a single attempt of the engine's own minute could have ended. The dead
// address is the only one, so that no live page has to arrive within that second however busy
// the machine is.
TEST(ConvertUrls, EachAttemptAtADeadAddressEndsAtTheGivenTimeLimit) {
    PageServer server;
    // The handler answers only once the server is stopping, or after five minutes, so during the
    // test the client sees an open connection that stays silent.
    server.route("/dead", [&server](const httplib::Request&, httplib::Response& response) {
        server.wait_for([](const quirevane::test_support::PageServerStats& stats) { return stats.stopping; },
                        std::chrono::minutes(5));
        quirevane::test_support::answer(response, 200, "late", "text/plain");
    });
    UrlRun run(false);
    ProgressLog progress;
    const std::vector<std::string> urls = {server.url("/dead")};

    // Runs on its own thread so that the test can put a limit on the wait. The future is declared
    // last and its destructor waits for the task, so the locals the task refers to live long
    // enough.
    auto conversion = std::async(std::launch::async, [&] {
        return convert_urls(urls, "Timed", progress.sink(), run.config,
                            UrlConversionOptions{.timeout_secs = 1});
    });
    // Two attempts of one second and the pause between them; the engine's own limit is 60 s each.
    ASSERT_EQ(conversion.wait_for(std::chrono::seconds(50)), std::future_status::ready)
        << "the dead address was not given up within its limit";
    // The only address failed, so the conversion as a whole has no result.
    EXPECT_FALSE(conversion.get().has_value());
    const auto reports = progress.reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().status, UrlStatus::Failed);
    EXPECT_EQ(reports.back().error, "Network error: the site did not answer within 1 s");
    // Two requests show that a time-out is tried once more and then given up.
    EXPECT_EQ(server.requests("/dead").size(), 2U);
}

// When every address fails, the conversion fails as a whole, and each address's last report says
// in words what went wrong with it.
TEST(ConvertUrls, WhenEveryAddressFailsEachReportSaysWhy) {
    PageServer server;
    server.route("/dead", [&server](const httplib::Request&, httplib::Response& response) {
        server.wait_for([](const quirevane::test_support::PageServerStats& stats) { return stats.stopping; },
                        std::chrono::minutes(5));
        quirevane::test_support::answer(response, 200, "late", "text/plain");
    });
    // Kept as a local so that the port stays refused for the whole conversion.
    const quirevane::test_support::RefusingPort refusing;
    // Three different ways to fail: no answer in time, a refused connection and a host name that
    // cannot be resolved.
    const std::vector<std::string> urls = {server.url("/dead"), refusing.url("/a"),
                                           "http://" + quirevane::test_support::unresolvable_host() + "/b"};
    UrlRun run(false);
    ProgressLog progress;
    const auto output =
        convert_urls(urls, "Nothing", progress.sink(), run.config, UrlConversionOptions{.timeout_secs = 1});
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(display_converter_error(output.error()), "Processing error: All URLs failed to process");
    // A later failure report of an address would replace an earlier one, so what is compared is
    // the last reason given for each index.
    std::map<std::uint64_t, std::optional<std::string>> reasons;
    for (const auto& report : progress.reports()) {
        if (report.status == UrlStatus::Failed) reasons[report.current] = report.error;
    }
    EXPECT_EQ(reasons, (std::map<std::uint64_t, std::optional<std::string>>{
                           {0, "Network error: the site did not answer within 1 s"},
                           {1, "Network error: the site refused the connection"},
                           {2, "Network error: the host name " +
                                   quirevane::test_support::unresolvable_host() + " is unknown"},
                       }));
}

}  // namespace
}  // namespace converter_core
