// convert_tabs_to_epub and convert_urls_to_epub through the dispatcher.

#include <gmock/gmock.h>

#include <map>
#include <set>
#include <thread>

#include "conversion_fixture.hpp"
#include "records/command_results.hpp"
#include "records/conversion_requests.hpp"
#include "unreachable_addresses.hpp"

namespace quirevane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Wraps the tabs in the one argument the command takes, giving {"request": {"tabs": [...],
// "ebook_title": ...}}. Nothing is checked here, so a test can pass an empty title or no tabs and
// see how the command itself answers.
json tabs_request(const std::string& title, const std::vector<records::TabInfo>& tabs) {
    return {{"request", {{"tabs", records::tab_list_to_value(tabs)}, {"ebook_title", title}}}};
}

// The addresses go in as plain strings, in the order given. That order matters to the tests below:
// progress events name an address by its position in this list, counted from 0.
json urls_request(const std::string& title, const std::vector<std::string>& urls) {
    return {{"request", {{"urls", urls}, {"ebook_title", title}}}};
}

using TabsConversion = ConversionCommandTest;

TEST_F(TabsConversion, WritesTheBookAndRecordsItInHistoryAndLibrary) {
    const auto outcome = invoke("convert_tabs_to_epub",
                                tabs_request("River Book", {sample_tab("First"), sample_tab("Second")}));
    ASSERT_TRUE(outcome) << outcome.error();
    const fs::path book = output_dir / "River Book.epub";
    // The answer is compared as text and not as parsed JSON, so the key order and the way the
    // empty last field is written count as well.
    EXPECT_EQ(*outcome,
              records::write_compact(records::ConversionResult{
                  true, "Tabs converted successfully", book.string(), "River Book.epub", std::nullopt}));
    expect_valid_book(book);

    const auto runs = history();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["title"], "River Book");
    EXPECT_EQ(runs[0]["conversion_type"], "tabs");
    EXPECT_EQ(runs[0]["status"], "success");
    EXPECT_EQ(runs[0]["file_path"], book.string());
    EXPECT_EQ(runs[0]["filename"], "River Book.epub");
    // A closed history row has its completion time set; the draft id stays null because this
    // conversion did not start from a draft.
    EXPECT_TRUE(runs[0]["completed_at"].is_number());
    EXPECT_TRUE(runs[0]["source_draft_id"].is_null());
    EXPECT_TRUE(runs[0]["error_message"].is_null());

    const auto books = library();
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books[0]["title"], "River Book");
    EXPECT_EQ(books[0]["original_format"], "tabs");
    EXPECT_EQ(books[0]["file_path"], book.string());
    EXPECT_EQ(books[0]["filename"], "River Book.epub");
    EXPECT_EQ(books[0]["file_size"], static_cast<std::int64_t>(fs::file_size(book)));
    EXPECT_EQ(books[0]["tags"], "[]");
    EXPECT_EQ(books[0]["is_favorite"], 0);
    // The library row points back to the run that made the book, which ties the two tables
    // together.
    EXPECT_EQ(books[0]["conversion_history_id"], runs[0]["id"]);

    // The usage event travels apart from the command's answer, so it may still be on its way when
    // invoke returns. Reading the received events without this wait would race with it.
    ASSERT_TRUE(service.wait_for_requests(1, std::chrono::seconds(60)));
    EXPECT_EQ(usage_events(),
              (std::vector<json>{{{"device_id", device_id}, {"event_type", "tabs_conversion"}}}));
    // The scratch root is shared by the whole process, so a work folder left by an earlier test in
    // the same process would show up here too. A root that does not exist also counts as empty.
    EXPECT_TRUE(work_folders().empty());
    EXPECT_TRUE(events.emitted().empty());
}

// The first case is wrong in two ways, no title and no tabs, and the answer names the title: that
// check comes first. The last two answers end in a space, so expect_refused compares just their
// beginning.
TEST_F(TabsConversion, RefusedRequestsWriteNothing) {
    expect_refused({
        {"convert_tabs_to_epub", tabs_request("", {}), "ebook_title is required"},
        {"convert_tabs_to_epub", tabs_request("", {sample_tab("A")}), "ebook_title is required"},
        {"convert_tabs_to_epub", tabs_request("Book", {}), "At least one tab is required"},
        {"convert_tabs_to_epub", json::object(),
         "invalid args `request` for command `convert_tabs_to_epub`: "},
        {"convert_tabs_to_epub",
         {{"request", {{"tabs", json::array()}}}},
         "invalid args `request` for command `convert_tabs_to_epub`: "},
    });
    EXPECT_TRUE(history().empty());
    // The fixture names the output folder in the settings but does not create it, so its absence
    // shows that no conversion got as far as writing a book.
    EXPECT_FALSE(fs::exists(output_dir));
}

// The title check refuses an empty title, not a blank one: a single space passes and reaches both
// rows untrimmed. The file name is not fixed here; the book is found through the path in the
// answer.
TEST_F(TabsConversion, ATitleOfOneSpaceNamesTheBook) {
    const json answer = answer_of(invoke("convert_tabs_to_epub", tabs_request(" ", {sample_tab("Only")})));
    EXPECT_EQ(answer["success"], true);
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0]["title"], " ");
    ASSERT_EQ(library().size(), 1u);
    EXPECT_EQ(library()[0]["title"], " ");
    expect_valid_book(answer["file_path"].get<std::string>());
}

TEST_F(TabsConversion, AnEngineFailureClosesTheHistoryRowAsFailed) {
    // Has to come before the conversion, which then takes its output folder from the changed
    // settings.
    make_output_unwritable();

    const auto outcome = invoke("convert_tabs_to_epub", tabs_request("Broken", {sample_tab("A")}));
    ASSERT_FALSE(outcome);
    EXPECT_THAT(outcome.error(), StartsWith("Failed to convert tabs: "));
    // The answer is a prefix followed by the engine's own text. The prefix is cut off here because
    // the history row stores the engine's text without it.
    const std::string engine_text = outcome.error().substr(std::string("Failed to convert tabs: ").size());

    const auto runs = history();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["status"], "failed");
    EXPECT_EQ(runs[0]["error_message"], engine_text);
    EXPECT_TRUE(runs[0]["file_path"].is_null());
    // A failed run is closed like a successful one, with a completion time but no file path, so it
    // does not stay in the processing state.
    EXPECT_TRUE(runs[0]["completed_at"].is_number());
    EXPECT_TRUE(library().empty());
    EXPECT_TRUE(work_folders().empty());
    EXPECT_TRUE(usage_events().empty());
}

TEST_F(TabsConversion, AHistoryRowThatCannotBeOpenedStopsBeforeTheEngine) {
    // The trigger makes an insert into the history table fail with a known text, which stands in
    // for a database fault. It lives in this test's own temporary database and is gone with it.
    execute(
        "CREATE TRIGGER refuse_history BEFORE INSERT ON conversion_history "
        "BEGIN SELECT RAISE(ABORT, 'history refused'); END");
    const auto outcome = invoke("convert_tabs_to_epub", tabs_request("Book", {sample_tab("A")}));
    ASSERT_FALSE(outcome);
    // Each layer adds its part in front of the trigger's text: the command, the error kind, then
    // the database call. The whole string is compared, so a change in any of these layers shows
    // here.
    EXPECT_EQ(outcome.error(),
              "Failed to create history record: Internal Error: Database insert failed: history refused");
    // The history row is opened before the engine starts; with the order reversed, a book could be
    // written with no record of its run.
    EXPECT_FALSE(fs::exists(output_dir));
    EXPECT_TRUE(library().empty());
}

TEST_F(TabsConversion, FailedBookKeepingLeavesTheConversionASuccess) {
    // Blocks updates but not inserts, so the history row can still be opened and what fails is
    // closing it after the book is written.
    execute(
        "CREATE TRIGGER refuse_close BEFORE UPDATE ON conversion_history "
        "BEGIN SELECT RAISE(ABORT, 'update refused'); END");
    // With this second trigger both steps that follow the writing of the book fail: closing the
    // history row and adding the library row.
    execute(
        "CREATE TRIGGER refuse_library BEFORE INSERT ON ebooks_library "
        "BEGIN SELECT RAISE(ABORT, 'library refused'); END");
    const json answer = answer_of(invoke("convert_tabs_to_epub", tabs_request("Kept", {sample_tab("A")})));
    // The usual success message comes first and the library's failure is appended to it, with the
    // path, so the user can find the book even though the library does not list it.
    EXPECT_EQ(answer["message"],
              "Tabs converted successfully. The book was written to " +
                  answer["file_path"].get<std::string>() +
                  " but could not be added to the library: Internal Error: Database insert "
                  "failed: library refused; it is added when Quirevane starts next");
    EXPECT_TRUE(fs::is_regular_file(answer["file_path"].get<std::string>()));
    ASSERT_EQ(history().size(), 1u);
    // The refused update leaves the row in the state it was opened with, although the book exists
    // on disk.
    EXPECT_EQ(history()[0]["status"], "processing");
    EXPECT_TRUE(library().empty());
    // The page was told once, when the first try failed, that the book waits for the library.
    const auto emitted = events.emitted();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].event, "conversion_waiting_for_library");
    // The payload is a bare JSON string, so the quotation marks are part of the expected text.
    EXPECT_EQ(emitted[0].text, R"("tabs")");
    // The usage event still follows.
    EXPECT_TRUE(service.wait_for_requests(1, std::chrono::seconds(60)));
}

// The service's answer is held far longer than the generous bound on the conversion: an answer
// that waited for it overruns the bound, one that did not stays within it however busy the machine.
TEST_F(TabsConversion, AnUnreachableServiceDoesNotHoldTheAnswerBack) {
    // Set before the conversion starts, so that its usage event meets the slow answer and not the
    // quick one from SetUp.
    service.reply("POST", "/api/analytics/event",
                  test_support::CannedReply(200, "{}").with_delay(std::chrono::minutes(10)));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(invoke("convert_tabs_to_epub", tabs_request("Quick", {sample_tab("A")})));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(2));
}

TEST_F(TabsConversion, TwoConversionsOfOneTitleAtOnceKeepBothBooks) {
    // invoke waits for its answer, which would run the two conversions one after the other. They
    // are dispatched by hand instead, the second before the first is awaited. The callbacks hold
    // these promises by reference, so both answers must arrive before the test returns.
    std::promise<CommandOutcome> first, second;
    dispatch_command(dispatcher, "convert_tabs_to_epub",
                     invocation_arguments(tabs_request("Twin", {sample_tab("A")})), "main",
                     [&](CommandOutcome outcome) { first.set_value(std::move(outcome)); });
    dispatch_command(dispatcher, "convert_tabs_to_epub",
                     invocation_arguments(tabs_request("Twin", {sample_tab("B")})), "main",
                     [&](CommandOutcome outcome) { second.set_value(std::move(outcome)); });
    const json a = answer_of(first.get_future().get());
    const json b = answer_of(second.get_future().get());

    // Which conversion gets the plain name depends on timing, so the names are compared as a set.
    // Two equal names would collapse into one entry and fail the comparison, which also catches
    // one book overwriting the other.
    std::set<std::string> names{a["filename"].get<std::string>(), b["filename"].get<std::string>()};
    EXPECT_EQ(names, (std::set<std::string>{"Twin.epub", "Twin (2).epub"}));
    EXPECT_EQ(history().size(), 2u);
    EXPECT_EQ(library().size(), 2u);
    for (const auto& name : names) expect_valid_book(output_dir / name);
}

using UrlsConversion = ConversionCommandTest;

// The events of one address, in the order they were emitted.
std::map<std::uint64_t, std::vector<json>> events_by_address(
    const std::vector<test_support::FakeEventBus::Emitted>& all) {
    // The map is ordered by position, so a loop over it visits the addresses in request order even
    // if their events were emitted interleaved.
    std::map<std::uint64_t, std::vector<json>> by_address;
    for (const auto& emitted : all) {
        // An event of another name fails the test but does not stop the grouping.
        EXPECT_EQ(emitted.event, "url_conversion_progress");
        // The first report of an address creates its list and later ones are appended, so index 0
        // holds the earliest.
        by_address[emitted.payload["current"].get<std::uint64_t>()].push_back(emitted.payload);
    }
    return by_address;
}

TEST_F(UrlsConversion, PartialSuccessReportsEveryAddressAndItsProgress) {
    pages.page("/one", article_page("One"));
    pages.page("/three", article_page("Three"));
    // No page is registered for the middle address, so position 1 is the one that fails, with a
    // 404.
    const std::vector<std::string> urls{pages.url("/one"), pages.url("/missing"), pages.url("/three")};

    const auto outcome = invoke("convert_urls_to_epub", urls_request("Web Book", urls));
    const json answer = answer_of(outcome);
    EXPECT_EQ(answer["message"], "URLs converted with partial success: 2/3 URLs succeeded, 1 failed");
    EXPECT_EQ(answer["filename"], "Web Book.epub");
    ASSERT_EQ(answer["url_results"].size(), 3u);
    EXPECT_EQ(answer["url_results"][0],
              (json{{"url", urls[0]}, {"success", true}, {"error_message", nullptr}}));
    EXPECT_EQ(answer["url_results"][1]["url"], urls[1]);
    EXPECT_EQ(answer["url_results"][1]["success"], false);
    const std::string failure = answer["url_results"][1]["error_message"].get<std::string>();
    EXPECT_EQ(failure, "Network error: the site has no such page (404 Not Found)");
    EXPECT_EQ(answer["url_results"][2]["success"], true);
    // The record keeps its declared key order.
    EXPECT_THAT(*outcome, StartsWith("{\"success\":true,\"message\":\"URLs converted with partial success"));
    expect_valid_book(answer["file_path"].get<std::string>());

    const auto emitted = events.emitted();
    // The first report of address 0 is looked up by its position and not taken from the front of
    // the list, so the test does not depend on which address reports first.
    const auto first_report = std::find_if(emitted.begin(), emitted.end(),
                                           [](const auto& report) { return report.payload["current"] == 0; });
    ASSERT_NE(first_report, emitted.end());
    // The payload text keeps the record's declared key order.
    EXPECT_EQ(first_report->text,
              R"({"current":0,"total":3,"url":")" + urls[0] + R"(","status":"processing","error":null})");
    const auto by_address = events_by_address(emitted);
    ASSERT_EQ(by_address.size(), 3u);
    for (const auto& [index, reports] : by_address) {
        // An address reports twice: once as processing, then with its outcome.
        ASSERT_EQ(reports.size(), 2u) << index;
        const bool failed = index == 1;
        EXPECT_EQ(reports[0], (json{{"current", index},
                                    {"total", 3},
                                    {"url", urls[index]},
                                    {"status", "processing"},
                                    {"error", nullptr}}));
        // The closing report of the failed address carries the same error text as its entry in the
        // answer, so the page and the answer agree on the reason.
        EXPECT_EQ(reports[1], (json{{"current", index},
                                    {"total", 3},
                                    {"url", urls[index]},
                                    {"status", failed ? "failed" : "success"},
                                    {"error", failed ? json(failure) : json(nullptr)}}));
    }

    const auto runs = history();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["conversion_type"], "urls");
    // One fetched page is not required to be all of them: with 2 of 3 addresses converted, the run
    // is still recorded as a success.
    EXPECT_EQ(runs[0]["status"], "success");
    EXPECT_EQ(runs[0]["file_path"], answer["file_path"]);
    const auto books = library();
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books[0]["original_format"], "urls");
    EXPECT_EQ(books[0]["conversion_history_id"], runs[0]["id"]);
    ASSERT_TRUE(service.wait_for_requests(1, std::chrono::seconds(60)));
    EXPECT_EQ(usage_events(),
              (std::vector<json>{{{"device_id", device_id}, {"event_type", "urls_conversion"}}}));
    EXPECT_TRUE(work_folders().empty());
}

TEST_F(UrlsConversion, RefusedEmissionsDoNotStopTheConversion) {
    // From here on the bus turns emissions away but still records the attempts, which is what the
    // count at the end relies on.
    events.refuse_emissions();
    pages.page("/a", article_page("Alpha"));
    pages.page("/b", article_page("Beta"));
    const json answer =
        answer_of(invoke("convert_urls_to_epub", urls_request("Quiet", {pages.url("/a"), pages.url("/b")})));
    EXPECT_EQ(answer["message"], "All URLs converted successfully");
    for (const auto& result : answer["url_results"]) EXPECT_TRUE(result["error_message"].is_null());
    // Two addresses with two reports each make four attempts, so a refused report does not keep
    // the later ones from being tried.
    EXPECT_EQ(events.emitted().size(), 4u);
    expect_valid_book(answer["file_path"].get<std::string>());
}

TEST_F(UrlsConversion, NoSucceedingAddressIsAFailedConversion) {
    // An empty list is a valid request here, unlike the empty tab list, which is refused before
    // any row is written. It runs and fails with the same text as a list whose single address
    // cannot be fetched.
    const std::vector<std::vector<std::string>> lists = {{}, {pages.url("/gone")}};
    for (const auto& urls : lists) {
        const auto outcome = invoke("convert_urls_to_epub", urls_request("Nothing", urls));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), "Failed to convert URLs: Processing error: All URLs failed to process");
    }
    const auto runs = history();
    // Both runs opened a history row, the one with the empty list included.
    ASSERT_EQ(runs.size(), 2u);
    for (const auto& run : runs) {
        EXPECT_EQ(run["status"], "failed");
        EXPECT_EQ(run["error_message"], "Processing error: All URLs failed to process");
    }
    EXPECT_TRUE(library().empty());
    EXPECT_TRUE(work_folders().empty());
    EXPECT_TRUE(usage_events().empty());
    // The empty list reports nothing; the single address reports its two states.
    EXPECT_EQ(events.emitted().size(), 2u);
}

// Every address failing fails the conversion with its one text, while each address's last report
// tells the page in words what its site did: the page shows these reasons.
TEST_F(UrlsConversion, WhenEveryAddressFailsEachReportSaysWhatItsSiteDid) {
    const test_support::RefusingPort refusing;
    // Registered with status 410 to tell a page that is gone from one the server does not know,
    // which gives 404.
    pages.page("/gone", "", "text/html", 410);
    const std::vector<std::string> urls{refusing.url("/a"), pages.url("/missing"), pages.url("/gone"),
                                        "http://" + test_support::unresolvable_host() + "/c"};
    const auto outcome = invoke("convert_urls_to_epub", urls_request("Nothing", urls));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Failed to convert URLs: Processing error: All URLs failed to process");

    // In the order of the addresses above: reasons[2], for example, belongs to the address
    // answered with 410. A failed command returns an error text in place of per-address results,
    // so the events are where these reasons are found.
    const std::vector<std::string> reasons = {
        "Network error: the site refused the connection",
        "Network error: the site has no such page (404 Not Found)",
        "Network error: the site has no such page (410 Gone)",
        "Network error: the host name " + test_support::unresolvable_host() + " is unknown",
    };
    const auto by_address = events_by_address(events.emitted());
    ASSERT_EQ(by_address.size(), urls.size());
    for (const auto& [index, reports] : by_address) {
        ASSERT_EQ(reports.size(), 2u) << index;
        EXPECT_EQ(reports[1], (json{{"current", index},
                                    {"total", urls.size()},
                                    {"url", urls[index]},
                                    {"status", "failed"},
                                    {"error", reasons[index]}}));
    }
    const auto runs = history();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["status"], "failed");
    // The history row keeps the one common text, not the four separate reasons.
    EXPECT_EQ(runs[0]["error_message"], "Processing error: All URLs failed to process");
    EXPECT_TRUE(library().empty());
    EXPECT_TRUE(work_folders().empty());
}

TEST_F(UrlsConversion, AnEmptyTitleIsAcceptedAndTheBookIsNamedEbook) {
    pages.page("/a", article_page("Alpha"));
    const json answer = answer_of(invoke("convert_urls_to_epub", urls_request("", {pages.url("/a")})));
    // An empty title is allowed for addresses, though not for tabs. The fallback name applies to
    // the file alone: the history and library rows keep the title empty.
    EXPECT_EQ(answer["filename"], "ebook.epub");
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0]["title"], "");
    EXPECT_EQ(library()[0]["title"], "");
    expect_valid_book(answer["file_path"].get<std::string>());
}

TEST_F(UrlsConversion, AMalformedRequestIsRefusedBeforeAnyRow) {
    // In order: no request at all, no title, numbers in place of addresses, and a single string in
    // place of a list.
    const std::vector<json> arguments = {
        json::object(),
        {{"request", {{"urls", json::array({"https://example.org"})}}}},
        {{"request", {{"urls", json::array({1, 2})}, {"ebook_title", "T"}}}},
        {{"request", {{"urls", "https://example.org"}, {"ebook_title", "T"}}}},
    };
    for (const auto& argument : arguments) {
        const auto outcome = invoke("convert_urls_to_epub", argument);
        ASSERT_FALSE(outcome);
        // The rest of the text comes from the JSON reader and differs from case to case, so just
        // the beginning is compared.
        EXPECT_THAT(outcome.error(),
                    StartsWith("invalid args `request` for command `convert_urls_to_epub`: "))
            << argument.dump();
    }
    // Reading the request comes before opening the history row, so a request that cannot be read
    // leaves no failed run behind.
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(events.emitted().empty());
}

TEST_F(UrlsConversion, AHistoryRowThatCannotBeOpenedSendsNoEvent) {
    execute(
        "CREATE TRIGGER refuse_history BEFORE INSERT ON conversion_history "
        "BEGIN SELECT RAISE(ABORT, 'history refused'); END");
    // The page is really served, so a fetch would succeed if one were made; the zero count of
    // requests below then comes from the command stopping early.
    pages.page("/a", article_page("Alpha"));
    const auto outcome = invoke("convert_urls_to_epub", urls_request("Book", {pages.url("/a")}));
    ASSERT_FALSE(outcome);
    EXPECT_THAT(outcome.error(), StartsWith("Failed to create history record: Internal Error: "));
    EXPECT_TRUE(events.emitted().empty());
    // The history row is opened before the first fetch and the first progress report, so a refused
    // row means no network traffic as well as no events.
    EXPECT_EQ(pages.stats().started, 0u);
}

}  // namespace
}  // namespace quirevane::testing
