/*
 * Runs AuthManager against a local fake service and a captured log, to check which usage events
 * are sent, what they carry and which failures are logged. The tests of create() share one
 * service, because the configuration it reads is set once per process; the others pass an address
 * straight to manager_for. Where create() is called, the temporary home and the log capture come
 * first, since it writes the installation id to the data folder and logs it.
 */
#include "auth/auth.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "fake_service.hpp"
#include "infrastructure/config.hpp"
#include "infrastructure/logging.hpp"
#include "log_capture.hpp"
#include "temporary_home.hpp"

namespace quirevane::auth {
namespace {

using test_support::CannedReply;
using test_support::FakeService;
using test_support::LogCapture;
using test_support::TemporaryHome;
using namespace std::chrono_literals;

constexpr char kEventPath[] = "/api/analytics/event";

// Goes round the stored configuration, so a test can pick any address. Without a device id the
// manager sends none, and the timeout is 5 seconds unless given.
AuthManager manager_for(const std::string& base_address, std::optional<std::string> device_id = std::nullopt,
                        std::chrono::nanoseconds timeout = 5s) {
    return AuthManager(services::WorkerClient{.base_address = base_address,
                                              .device_id = std::move(device_id),
                                              .http = services::HttpClient(timeout)});
}

// The configuration is process-wide and set once, so every test of start-up's constructor shares
// one fake service.
FakeService& configured_service() {
    // Both statics are initialised on the first call only: the address is stored once, and the
    // service keeps running for later tests.
    static FakeService service;
    static const bool stored = [] {
        infrastructure::AppConfig config;
        config.auth.landing_root = service.base_url();
        return infrastructure::store_app_config(std::move(config)).has_value();
    }();
    EXPECT_TRUE(stored);
    return service;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AuthManagerCreate, SendsTheInstallationIdAndLogsItMasked) {
    FakeService& service = configured_service();
    // The shared service still holds the requests of earlier tests, so the test counts from here
    // instead of expecting exactly one.
    const std::size_t earlier = service.requests().size();
    TemporaryHome home;
    LogCapture log(infrastructure::log_target("quirevane::services::worker_client"));

    auto manager = AuthManager::create();
    ASSERT_TRUE(manager) << fmt::format("{}", manager.error());
    // A manager that has just been created holds no session.
    EXPECT_EQ(manager->get_session_token(), std::nullopt);
    manager->report_analytics_event("urls_conversion");

    // The file holds the bare id of 32 characters; a line break at its end would make the size 33.
    const std::string id = read_file(home.data_dir() / "Mossfell" / ".device_id");
    ASSERT_EQ(id.size(), 32U);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), earlier + 1);
    const auto& sent = requests.back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, kEventPath);
    // The id goes out twice, as a header and in the body, and both must equal the one on disk.
    EXPECT_EQ(sent.header("X-Device-ID"), id);
    EXPECT_EQ(sent.body, R"({"device_id":")" + id + R"(","event_type":"urls_conversion"})");

    const auto records = log.records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, spdlog::level::info);
    // The log shows just the first 8 of the 32 characters, so the full id does not end up in log
    // files.
    EXPECT_EQ(records[0].message, "当前设备 ID: " + id.substr(0, 8) + "...");
}

TEST(AuthManagerCreate, GoesOnWithoutAnIdThatCannotBeObtained) {
    FakeService& service = configured_service();
    const std::size_t earlier = service.requests().size();
    TemporaryHome home;
    // A data folder that cannot be made: its parent is a plain file.
    std::ofstream(home.path() / "blocked") << "x";
    home.set_variable("XDG_DATA_HOME", (home.path() / "blocked" / "share").string());
    LogCapture log(infrastructure::log_target("quirevane::services::worker_client"));

    auto manager = AuthManager::create();
    // Failing to get an id is no reason to fail start-up: create() still succeeds and the event
    // below is still sent.
    ASSERT_TRUE(manager);
    manager->report_analytics_event("tabs_conversion");

    const auto records = log.records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, spdlog::level::warn);
    EXPECT_TRUE(records[0].message.starts_with("Failed to generate device fingerprint: Internal Error: "))
        << records[0].message;
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), earlier + 1);
    // Without an id the header is left out altogether, while the body keeps its field with null.
    EXPECT_FALSE(requests.back().has_header("X-Device-ID"));
    EXPECT_EQ(requests.back().header("Content-Type"), "application/json");
    EXPECT_EQ(requests.back().body, R"({"device_id":null,"event_type":"tabs_conversion"})");
}

TEST(UsageEvents, OnlyARequestWithoutReplyIsLogged) {
    LogCapture log(infrastructure::log_target("quirevane::auth::auth"));

    FakeService failing;
    failing.reply("POST", kEventPath,
                  CannedReply(500, R"({"success":false,"error":"down for maintenance"})"));
    manager_for(failing.base_url(), "0123456789abcdef0123456789abcdef")
        .report_analytics_event("tabs_conversion");
    // Status 500 is still a reply: the request arrived once and the refusal in its body is not
    // logged.
    ASSERT_EQ(failing.requests().size(), 1U);
    EXPECT_TRUE(log.records().empty());

    // Nothing is expected to listen on port 1, so the connection fails and there is no reply to
    // read.
    manager_for("http://127.0.0.1:1").report_analytics_event("tabs_conversion");
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, spdlog::level::warn);
    EXPECT_TRUE(
        records[0].message.starts_with("Failed to report analytics event 'tabs_conversion': Network Error: "))
        << records[0].message;
}

// A placeholder service address (the generated config.toml) gets no request at all: a lookup of
// the reserved name would fail and be logged, so an empty log shows nothing was tried.
TEST(UsageEvents, NoneIsSentWhileTheServiceAddressIsAPlaceholder) {
    LogCapture log(infrastructure::log_target("quirevane::auth::auth"));
    for (const char* address : {"https://quirevane.example", "https://service.quirevane.invalid/"}) {
        const AuthManager manager = manager_for(address);
        EXPECT_FALSE(manager.names_online_service()) << address;
        manager.report_analytics_event("urls_conversion");
    }
    // The message after << is evaluated only when the check fails, so record 0 is not touched
    // while the log is empty.
    EXPECT_TRUE(log.records().empty()) << log.records()[0].message;
    // The check goes by the address alone: this one counts as a service although nothing answers
    // there.
    EXPECT_TRUE(manager_for("http://127.0.0.1:1").names_online_service());
}

TEST(UsageEvents, TheSpawningCallerNeverWaits) {
    // Declared before the service and so destroyed after it: the capture is still in place while
    // the service shuts down.
    LogCapture log(infrastructure::log_target("quirevane::auth::auth"));
    FakeService slow;
    // Held until the service stops at the end of the test: a caller that waited would come back
    // only then.
    slow.reply("POST", kEventPath, CannedReply(200, R"({"success":true})").with_delay(2min));

    const auto started = std::chrono::steady_clock::now();
    spawn_analytics_event(manager_for(slow.base_url()), "tabs_conversion");
    spawn_analytics_event(manager_for("http://127.0.0.1:1"), "urls_conversion");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);

    // Both reports run on by themselves: one reaches the held-up service, one is logged as failed.
    EXPECT_TRUE(slow.wait_for_requests(1, 60s));
    // The two reports use different event names, so the record tells which one failed: the one
    // sent to port 1.
    ASSERT_TRUE(log.wait_for_records(1, 60s));
    EXPECT_TRUE(log.records()[0].message.starts_with("Failed to report analytics event 'urls_conversion': "));
}

}  // namespace
}  // namespace quirevane::auth
