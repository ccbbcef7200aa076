// The real program with its service on a fake: a tab posted to the bridge is converted on the tab
// import page, "Send to Kindle →" hands the written book to the service, and the page says so.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/file_io.hpp"
#include "fake_service.hpp"
#include "outcome_book.hpp"
#include "program_home.hpp"
#include "tabs_upload.hpp"
#include "webdriver_session.hpp"

namespace quirevane::e2e_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Locals are destroyed in reverse order, so the started program goes before its home folder and
// the fake service it talks to. Keep the declarations in this order.
TEST(KindleDelivery, TheConvertedBookIsSentFromTheOutcomeLine) {
    test_support::FakeService service;
    // The reply is set before the program starts, so it is in place whenever the delivery arrives.
    service.reply("POST", "/api/kindle/send", {200, R"({"success":true,"data":{"queued":true}})"});
    window_tests::TemporaryHome home;
    const ProgramHome program = prepare_program_home(home, service.base_url());
    auto started = start_program(home, program);
    ASSERT_TRUE(started) << started.error();
    // This reference borrows from started, which has to outlive each use of the page.
    WebDriverSession& page = **started;

    const std::vector<UploadTab> tabs = {
        {.title = "Tide Tables",
         .url = "https://www.example.org/tides",
         .content = "<html><body><article><h1>Tide Tables</h1>"
                    "<p>High water came at six, low water a little after noon.</p></article></body></html>",
         .images = {}}};
    auto posted =
        std::async(std::launch::async, [&] { return post_tabs(program.http_port, "Tide Reading", tabs); });
    // The post runs on its own thread so that the page can be watched while the bridge still holds
    // the request. If an assertion returns early, the future's destructor waits for that thread
    // before the captured tabs are destroyed.
    ASSERT_TRUE(wait_until([&] { return page.find_all(".tab-row").size() == 1; }, 60s))
        << "the tab never showed";
    ASSERT_EQ(posted.wait_for(bridge_answer_bound), std::future_status::ready)
        << "the bridge did not answer the posted tab within " << bridge_answer_bound.count() << " s";

    ASSERT_TRUE(page.click(".convert-button"));
    // The selector matches either outcome, so a failed conversion ends the wait at once and the
    // next check can print its error text.
    ASSERT_TRUE(
        wait_until([&] { return page.find_all(".outcome-success, .outcome-error").size() == 1; }, 120s))
        << "the conversion did not end";
    ASSERT_TRUE(page.find_all(".outcome-error").empty()) << page.text(".outcome-error");
    const auto book_path = checked_outcome_book(page, program.output_folder);
    ASSERT_TRUE(book_path) << book_path.error();
    const std::string filename = book_path->filename().string();
    // The book is read from disk here so that its bytes can be compared with what the service
    // receives.
    const auto book = quirevane::common::read_whole_file(*book_path);
    ASSERT_TRUE(book) << filename;

    // The button is found by its position, so its label is checked before the click.
    ASSERT_EQ(page.text(".outcome-success button:last-of-type"), "Send to Kindle →");
    ASSERT_TRUE(page.click(".outcome-success button:last-of-type"));
    // A toast of whatever kind ends the wait; the next check then asks for the success text and
    // prints the message that was really shown.
    ASSERT_TRUE(wait_until([&] { return !page.find_all(".toast").empty(); }, 60s)) << "no answer shown";
    EXPECT_EQ(page.text(".toast-success .toast-message"), "Sent to Kindle! Check your device.")
        << page.text(".toast-message");

    // The fake records requests to other paths as well, so the deliveries are picked out before
    // they are counted.
    std::vector<test_support::RecordedRequest> deliveries;
    for (const auto& request : service.requests()) {
        if (request.path == "/api/kindle/send") deliveries.push_back(request);
    }
    // This has to be an ASSERT, since the lines below index the first delivery.
    ASSERT_EQ(deliveries.size(), 1U);
    const auto body = nlohmann::json::parse(deliveries[0].body);
    // The expected title is the one given to the whole post, "Tide Reading", and not the tab's own
    // "Tide Tables".
    EXPECT_EQ(body["book_title"], "Tide Reading");
    EXPECT_EQ(body["file_name"], filename);
    EXPECT_EQ(body["epub_base64"], quirevane::common::encode_base64(*book));
    EXPECT_EQ(body["device_id"].get<std::string>().size(), 32U);
    // The device id travels twice, in the header and in the body, and both must agree.
    EXPECT_EQ(deliveries[0].header("X-Device-ID"), body["device_id"].get<std::string>());
}

}  // namespace
}  // namespace quirevane::e2e_tests
