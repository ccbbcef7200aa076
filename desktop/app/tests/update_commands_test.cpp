/*
 * Runs the update check and the install against a local HTTPS server and a scratch install folder,
 * then compares the answers, the log and the state of the folder. The fixture lays out 1.0.3 as
 * the current version and signs a package for 1.0.4. A test first publishes a version document,
 * then calls a command with an environment that builds a real updater but fakes the restart. The
 * two table tests at the end go through the dispatcher instead, where the updater settings come
 * from its states.
 */
#include "commands/update_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_update_server.hpp"
#include "infrastructure/logging.hpp"
#include "invocation_text.hpp"
#include "log_capture.hpp"
#include "minisign_signer.hpp"
#include "records/json/json_io.hpp"
#include "scratch_folder.hpp"
#include "update_package.hpp"

namespace quirevane {
namespace {

namespace fs = std::filesystem;
using test_support::PackageDelivery;

class UpdateCommands : public ::testing::Test {
protected:
    test_support::FakeUpdateServer server;
    test_support::MinisignSigner signer;
    test_support::ScratchFolder folder;
    // Built from folder, which must therefore stay declared above it; members are initialised in
    // the order of their declaration.
    fs::path root = folder.path() / "quirevane";
    std::string package = test_support::make_update_package("1.0.4");
    // Captures from the construction of the fixture on and is not emptied between calls, so a test
    // with several commands sees the lines of all of them in one list.
    test_support::LogCapture log{infrastructure::log_target("quirevane")};
    // The executables the fake restart was asked to start, in order.
    std::vector<fs::path> restarts;

    void SetUp() override {
        // Writing the old program also brings root into being, which the link needs. The link's
        // target is relative to root, so an install is seen as a change from "versions/1.0.3" to
        // "versions/1.0.4".
        test_support::write_file(root / "versions/1.0.3/quirevane", "old");
        fs::create_directory_symlink("versions/1.0.3", root / "current");
        server.set_package(package);
    }

    // Gives a fresh copy on each call, so a test can spoil one field and leave the rest working.
    updates::UpdaterConfig config() const {
        updates::UpdaterConfig config;
        config.endpoints = {server.document_url()};
        config.public_key = signer.public_key_base64();
        config.running_version = "1.0.3";
        config.install_root = root;
        // The server's certificate comes from its own authority, which the client has to be told
        // about before HTTPS to it can succeed.
        config.certificate_authority_file = server.authority_certificate();
        config.stall_timeout = std::chrono::seconds(10);
        return config;
    }

    // The settings are captured by value, so the environment may outlive the argument. The restart
    // holds the fixture's this pointer and must not outlive the fixture. Its returned text is
    // taken as the reason why the restart failed, so even a complete install ends in a failed
    // answer here.
    commands::UpdateEnvironment environment(updates::UpdaterConfig config) {
        return {[config] { return updates::Updater::create(config); },
                [this](const fs::path& executable) {
                    restarts.push_back(executable);
                    return std::string("no restart in tests");
                }};
    }
    commands::UpdateEnvironment environment() { return environment(config()); }

    // Announces a version for the package already on the server. The package stays the same
    // whatever the version says: after publish("2.0.0") the address still leads to the 1.0.4
    // package. Without a signature of its own, the document gets one from the key that config()
    // trusts.
    void publish(const std::string& version, nlohmann::json extra = nlohmann::json::object(),
                 std::optional<std::string> signature = std::nullopt) {
        nlohmann::json document = std::move(extra);
        // Written after the extra fields, so the version and the platform entry win over entries
        // of the same name in extra.
        document["version"] = version;
        document["platforms"]["linux-x86_64"] = {
            {"url", server.package_url()},
            {"signature", signature.value_or(signer.signature_base64(package))}};
        server.set_document(document.dump());
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& record : log.records()) texts.push_back(record.message);
        return texts;
    }
    // Compares the start alone, because the end of such a message can hold details that differ
    // from run to run, such as the network error.
    bool logged_error_starting(const std::string& start) const {
        for (const auto& record : log.records())
            if (record.level == spdlog::level::err && record.message.starts_with(start)) return true;
        return false;
    }
};

using Messages = std::vector<std::string>;

TEST_F(UpdateCommands, CheckAnswersByOutcome) {
    // The notes are answered as body. The date is rewritten: a space replaces the T, the seconds
    // gain a decimal, and the Z becomes a numeric offset.
    publish("1.0.4", {{"notes", "Faster books"}, {"pub_date", "2026-12-15T10:30:00Z"}});
    EXPECT_EQ(
        records::write_compact(commands::check_for_updates(environment())),
        R"({"success":true,"message":"Update available","available":true,"version":"1.0.4",)"
        R"("body":"Faster books","date":"2026-12-15 10:30:00.0 +00:00:00","manual_download_url":null})");

    // Missing notes and a missing date are answered as null; the keys stay in the record.
    publish("2.0.0");
    EXPECT_EQ(records::write_compact(commands::check_for_updates(environment())),
              R"({"success":true,"message":"Update available","available":true,"version":"2.0.0",)"
              R"("body":null,"date":null,"manual_download_url":null})");

    // The running version is 1.0.3, so an equal and an older version both count as the latest.
    for (const char* version : {"1.0.3", "1.0.2"}) {
        publish(version);
        EXPECT_EQ(
            records::write_compact(commands::check_for_updates(environment())),
            R"({"success":true,"message":"You're using the latest version","available":false,"version":null,)"
            R"("body":null,"date":null,"manual_download_url":null})");
    }
    EXPECT_EQ(messages(), (Messages{"Checking for updates...", "Update available: version 1.0.4",
                                    "Checking for updates...", "Update available: version 2.0.0",
                                    "Checking for updates...", "No updates available",
                                    "Checking for updates...", "No updates available"}));
}

TEST_F(UpdateCommands, CheckFailuresAreAnsweredInTheRecord) {
    auto unreachable = config();
    {
        // The server lives just for this block. Its address is kept as text, and once the block
        // ends nothing answers there.
        test_support::FakeUpdateServer gone;
        unreachable.endpoints = {gone.document_url()};
    }
    const auto failed = commands::check_for_updates(environment(unreachable));
    EXPECT_FALSE(failed.success);
    EXPECT_FALSE(failed.available);
    EXPECT_TRUE(failed.message.starts_with(
        "Failed to check for updates: the version document could not be fetched: "))
        << failed.message;
    EXPECT_FALSE(failed.version || failed.body || failed.date || failed.manual_download_url);
    EXPECT_TRUE(
        logged_error_starting("Failed to check for updates: the version document could not be fetched: "));

    // Fails at a different stage from the unreachable server: no updater can be made from an
    // endpoint without HTTPS, so the answer and the log line have other openings.
    auto broken = config();
    broken.endpoints = {"http://127.0.0.1:1/release/quirevane/latest.json"};
    EXPECT_EQ(records::write_compact(commands::check_for_updates(environment(broken))),
              R"({"success":false,"message":"Updater not available: the update endpoint )"
              R"(http://127.0.0.1:1/release/quirevane/latest.json does not use HTTPS","available":false,)"
              R"("version":null,"body":null,"date":null,"manual_download_url":null})");
    EXPECT_TRUE(logged_error_starting("Failed to get updater: the update endpoint"));
}

TEST_F(UpdateCommands, InstallLogsProgressOfADeclaredLengthThenRestartsTheNewVersion) {
    // The parts of 40, 40 and 20 add up to the 40%, 80% and 100% in the log.
    server.set_package(package, PackageDelivery::WithLength, {40, 40, 20});
    publish("1.0.4");
    const auto answer = commands::install_update(environment());
    EXPECT_EQ(messages(),
              (Messages{"Installing update...", "Downloading and installing update: version 1.0.4",
                        "Update download progress: 40%", "Update download progress: 80%",
                        "Update download progress: 100%", "Update download completed",
                        "Update installed successfully, restarting...",
                        "Failed to restart after the update: no restart in tests"}));
    // The restart goes through the current link, which by then points to the new version; the path
    // itself does not name a version.
    EXPECT_EQ(restarts, std::vector<fs::path>{root / "current/quirevane"});
    EXPECT_EQ(fs::read_symlink(root / "current"), "versions/1.0.4");
    // Only a failed restart is answered.
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(
        answer.message,
        "Failed to install update: the update is installed, but the restart failed: no restart in tests");
}

TEST_F(UpdateCommands, InstallWithoutADeclaredLengthLogsNoProgress) {
    // Without a total there is nothing to take a percentage of, so the log goes straight to the
    // completed download.
    server.set_package(package, PackageDelivery::WithoutLength);
    publish("1.0.4");
    commands::install_update(environment());
    EXPECT_EQ(messages(),
              (Messages{"Installing update...", "Downloading and installing update: version 1.0.4",
                        "Update download completed", "Update installed successfully, restarting...",
                        "Failed to restart after the update: no restart in tests"}));
    EXPECT_EQ(restarts.size(), 1u);
}

TEST_F(UpdateCommands, InstallFailuresAreAnsweredAndNothingIsInstalled) {
    // Offering the running version itself leaves nothing to install. That is answered as a
    // failure, but no error is logged.
    publish("1.0.3");
    EXPECT_EQ(records::write_compact(commands::install_update(environment())),
              R"({"success":false,"message":"No updates available to install"})");
    EXPECT_EQ(messages(), Messages{"Installing update..."});

    // The signature fits the package but comes from a key other than the one in config(), so the
    // install must be refused although the version is newer.
    const test_support::MinisignSigner other;
    publish("1.0.4", nlohmann::json::object(), other.signature_base64(package));
    const auto refused = commands::install_update(environment());
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(
        refused.message.starts_with("Failed to install update: the package was signed with another key ("))
        << refused.message;
    EXPECT_TRUE(logged_error_starting("Failed to install update: the package was signed with another key ("));

    auto unreachable = config();
    {
        test_support::FakeUpdateServer gone;
        unreachable.endpoints = {gone.document_url()};
    }
    // The answer has the same opening as a failed check, while the log line says that it happened
    // before installing.
    const auto failed = commands::install_update(environment(unreachable));
    EXPECT_TRUE(failed.message.starts_with(
        "Failed to check for updates: the version document could not be fetched: "));
    EXPECT_TRUE(logged_error_starting("Failed to check for updates before installing: the version document"));

    auto broken = config();
    broken.public_key = "AAAA";
    EXPECT_TRUE(commands::install_update(environment(broken))
                    .message.starts_with("Updater not available: the updater's public key cannot be read"));
    EXPECT_TRUE(logged_error_starting("Failed to get updater for installation: the updater's public key"));

    // Covers all four failures above: no restart was asked for, and the link still leads to the
    // old version.
    EXPECT_TRUE(restarts.empty());
    EXPECT_EQ(fs::read_symlink(root / "current"), "versions/1.0.3");
}

// Registered under their names; a program whose context has no updater answers in the record.
TEST(UpdateCommandTable, WithoutUpdaterSettingsBothCommandsAnswerUpdaterNotAvailable) {
    // Declared before the dispatcher, which keeps its address and so is destroyed first.
    infrastructure::Runtime runtime{1};
    Dispatcher dispatcher{{}, {}, &runtime};
    commands::register_update_commands(dispatcher.commands);
    const auto invoke = [&](std::string_view name) { return testing::invoke_command(dispatcher, name); };
    EXPECT_EQ(
        invoke("check_for_updates"),
        R"({"success":false,"message":"Updater not available: the updater is not configured","available":false,)"
        R"("version":null,"body":null,"date":null,"manual_download_url":null})");
    EXPECT_EQ(invoke("install_update"),
              R"({"success":false,"message":"Updater not available: the updater is not configured"})");
}

// A build whose update address is a placeholder asks nothing: the check answers at once, as a
// success without an update (so no automatic check reports a failure), saying why.
TEST(UpdateCommandTable, APlaceholderUpdateServerIsNeverAskedAndTheCheckSaysSo) {
    infrastructure::Runtime runtime{1};
    Dispatcher dispatcher{{}, {}, &runtime};
    commands::register_update_commands(dispatcher.commands);
    test_support::LogCapture log{infrastructure::log_target("quirevane")};
    const auto invoke = [&](std::string_view name) { return testing::invoke_command(dispatcher, name); };
    for (const char* endpoint : {"https://updates.quirevane.invalid/release/quirevane/latest.json",
                                 "https://updates.quirevane.example/release/quirevane/latest.json"}) {
        SCOPED_TRACE(endpoint);
        // No public key is set, and the answers still speak of the server alone. Both host
        // endings, invalid and example, are reserved names that belong to no real server.
        auto config = std::make_shared<updates::UpdaterConfig>();
        config->endpoints = {endpoint};
        config->running_version = "1.0.3";
        dispatcher.states.updater_config = config;
        EXPECT_EQ(invoke("check_for_updates"),
                  R"({"success":true,"message":"This build has no update server","available":false,)"
                  R"("version":null,"body":null,"date":null,"manual_download_url":null})");
        // The same settings make the check a success but the install a failure, since an install
        // that was asked for did not take place.
        EXPECT_EQ(
            invoke("install_update"),
            R"({"success":false,"message":"Updater not available: this build names no update server"})");
    }
    // The other tests show this line at the start of a real check, so its absence over both rounds
    // means none was begun.
    for (const auto& record : log.records()) EXPECT_NE(record.message, "Checking for updates...");
}

}  // namespace
}  // namespace quirevane
