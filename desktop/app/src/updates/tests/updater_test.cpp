/*
 * Runs Updater over HTTPS against FakeUpdateServer, with an installation laid out in a scratch
 * folder. The usual path is publish(), which sets the version document, then check(), which turns
 * it into an Update, then download_and_install(), after which a test looks at the `current` link
 * and the `versions` and `downloads` folders. Tests without the fixture cover the settings that
 * Updater::create refuses and how install_root_of finds an installation.
 */
#include "updates/updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>

#include "fake_update_server.hpp"
#include "minisign_signer.hpp"
#include "scratch_folder.hpp"
#include "update_package.hpp"
#include "updates/install_layout.hpp"

namespace quirevane::updates {
namespace {

namespace fs = std::filesystem;
using test_support::FakeUpdateServer;
using test_support::PackageDelivery;

// Starts each test with version 1.0.3 installed and named as the running version, and with a
// package for 1.0.4 on the server. No version document is set yet, so a test calls publish() or
// set_document() before a check that should get an answer. `folder` must stay ahead of `root`,
// which is built from its path.
class UpdaterOverHttps : public ::testing::Test {
protected:
    FakeUpdateServer server;
    test_support::MinisignSigner signer;
    test_support::ScratchFolder folder;
    fs::path root = folder.path() / "quirevane";
    std::string package = test_support::make_update_package("1.0.4");

    void SetUp() override {
        test_support::write_file(root / "versions/1.0.3/quirevane", "old");
        // The target is relative to the link's own folder; read_symlink returns it in this form,
        // which the later comparisons expect.
        fs::create_directory_symlink("versions/1.0.3", root / "current");
        server.set_package(package);
    }

    // Gives settings that work, for tests to copy and spoil in one place. The stall time-out is
    // far below the download time-out, so the time a failed download takes tells which of the two
    // ended it.
    UpdaterConfig config() const {
        UpdaterConfig config;
        config.endpoints = {server.document_url()};
        config.public_key = signer.public_key_base64();
        config.running_version = "1.0.3";
        config.install_root = root;
        config.certificate_authority_file = server.authority_certificate();
        config.check_timeout = std::chrono::seconds(60);
        config.download_timeout = std::chrono::seconds(180);
        config.stall_timeout = std::chrono::seconds(5);
        return config;
    }

    Updater updater(UpdaterConfig changed) const {
        auto made = Updater::create(std::move(changed));
        EXPECT_TRUE(made) << made.error();
        return std::move(*made);
    }
    // Each call builds a new Updater, so a check and the install after it share only the Update
    // passed between them and what is on disk.
    Updater updater() const { return updater(config()); }

    // Without a signature argument the document carries a good one for `package`. `extra` supplies
    // the optional keys and is written first, so `version` and `platforms` replace keys of the
    // same name in it. With `with_platform` false, `platforms` is an empty object: the document
    // still parses, but offers no package.
    void publish(const std::string& version, std::optional<std::string> signature = std::nullopt,
                 bool with_platform = true, nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json document = std::move(extra);
        document["version"] = version;
        document["platforms"] = nlohmann::json::object();
        if (with_platform)
            document["platforms"]["linux-x86_64"] = {
                {"url", server.package_url()},
                {"signature", signature.value_or(signer.signature_base64(package))}};
        server.set_document(document.dump());
    }

    std::set<std::string> entries(const fs::path& path) const {
        std::set<std::string> names;
        // With an error code the iterator does not throw on a missing folder but comes out empty,
        // so a `downloads` folder that was never made counts as empty.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(path, error))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Holds only if the link still names 1.0.3, no other entry, not even a partial one, lies
    // beside it in `versions`, and no package file is left over.
    void expect_installation_unchanged() const {
        EXPECT_EQ(fs::read_symlink(root / "current"), "versions/1.0.3");
        EXPECT_EQ(entries(root / "versions"), std::set<std::string>{"1.0.3"});
        EXPECT_TRUE(entries(root / "downloads").empty());
    }
};

TEST_F(UpdaterOverHttps, TheSameOrAnOlderVersionIsNoUpdate) {
    // The second case lacks a platform entry and is still no error, because check() compares
    // versions before it looks for a package. The last is a pre-release of the running version and
    // so ranks below it.
    for (const auto& [version, with_platform] : {std::pair{"1.0.3", true},
                                                 {"1.0.3", false},
                                                 {"1.0.2", true},
                                                 {"0.9.0", true},
                                                 {"1.0.3-rc.1", true}}) {
        publish(version, std::nullopt, with_platform);
        const auto update = updater().check();
        // Two layers: the outer result says that the check worked, the inner optional whether it
        // found an update.
        ASSERT_TRUE(update) << update.error();
        EXPECT_FALSE(*update) << version;
    }
}

TEST_F(UpdaterOverHttps, ANewerVersionIsDescribed) {
    publish("1.0.4", std::nullopt, true,
            {{"notes", "Faster books"}, {"pub_date", "2026-12-15T10:30:00+01:00"}});
    auto update = updater().check();
    ASSERT_TRUE(update && *update);
    EXPECT_EQ((*update)->version, "1.0.4");
    EXPECT_EQ((*update)->notes, "Faster books");
    ASSERT_TRUE((*update)->date);
    // The time stays at 10:30 with its offset beside it; it is not converted to UTC.
    EXPECT_EQ(records::format_update_date(*(*update)->date), "2026-12-15 10:30:00.0 +01:00:00");
    EXPECT_EQ((*update)->package.url, server.package_url());

    // A document without the optional keys must leave them empty, not fail.
    publish("2.0.0");
    update = updater().check();
    ASSERT_TRUE(update && *update);
    EXPECT_EQ((*update)->version, "2.0.0");
    EXPECT_FALSE((*update)->notes);
    EXPECT_FALSE((*update)->date);
}

TEST_F(UpdaterOverHttps, CheckFailures) {
    // The version is newer this time, so the absent platform entry is an error.
    publish("1.0.4", std::nullopt, false);
    EXPECT_EQ(updater().check().error(), "the version document has no package for linux-x86_64");

    // The address in the expected error ends before "?grant=secret", as queries are kept out of
    // error texts. The signature "x" plays no part, since check() does not parse it.
    server.set_document(
        R"({"version":"1.0.4","platforms":{"linux-x86_64":{"url":"http://127.0.0.1/p.zip?grant=secret","signature":"x"}}})");
    EXPECT_EQ(updater().check().error(), "the package address http://127.0.0.1/p.zip does not use HTTPS");

    server.set_document("{");
    EXPECT_EQ(updater().check().error(), "the version document is not a JSON object");

    // Certificate checks stay on: without the test authority the server is not trusted.
    auto untrusting = config();
    untrusting.certificate_authority_file.reset();
    // The document is a good one, which leaves the certificate as the only reason to fail.
    publish("1.0.4");
    const auto untrusted = updater(untrusting).check();
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error().starts_with("the version document could not be fetched: "))
        << untrusted.error();
}

TEST_F(UpdaterOverHttps, AnUnreachableServerFailsTheCheck) {
    auto unreachable = config();
    {
        // Destroyed at the end of this block, so the endpoint kept in the settings names a server
        // that is gone.
        FakeUpdateServer gone;
        unreachable.endpoints = {gone.document_url()};
    }
    const auto update = updater(unreachable).check();
    ASSERT_FALSE(update);
    EXPECT_TRUE(update.error().starts_with("the version document could not be fetched: ")) << update.error();
}

TEST(Updater, RefusesEndpointsThatAreNotHttpsAndUnreadableSettings) {
    const test_support::MinisignSigner signer;
    // Sets just the three values that create() judges. No server is needed, because create() sends
    // no request.
    const auto made = [&](std::vector<std::string> endpoints, std::string key, std::string version) {
        UpdaterConfig config;
        config.endpoints = std::move(endpoints);
        config.public_key = std::move(key);
        config.running_version = std::move(version);
        return Updater::create(std::move(config));
    };
    EXPECT_EQ(made({"http://updates.example/latest.json"}, signer.public_key_base64(), "1.0.3").error(),
              "the update endpoint http://updates.example/latest.json does not use HTTPS");
    EXPECT_EQ(made({}, signer.public_key_base64(), "1.0.3").error(), "no update endpoint is configured");
    // Both addresses use HTTPS and so reach the placeholder test. The second has capitals and a
    // dot at the end of its host, neither of which may hide the match.
    for (const char* placeholder : {"https://updates.quirevane.invalid/release/quirevane/latest.json",
                                    "https://UPDATES.INVALID./l.json"})
        EXPECT_EQ(made({placeholder}, signer.public_key_base64(), "1.0.3").error(),
                  "this build names no update server");
    EXPECT_TRUE(made({"https://u/l.json"}, "AAAA", "1.0.3")
                    .error()
                    .starts_with("the updater's public key cannot be read"));
    // "1.0" lacks the patch number; the next line differs only in having it.
    EXPECT_FALSE(made({"https://u/l.json"}, signer.public_key_base64(), "1.0"));
    EXPECT_TRUE(made({"https://u/l.json"}, signer.public_key_base64(), "1.0.3"));
}

TEST_F(UpdaterOverHttps, ASignedPackageIsInstalledAndCurrentSwitched) {
    struct Case {
        PackageDelivery delivery;
        bool prehashed;
    };
    for (const auto& [delivery, prehashed] :
         {Case{PackageDelivery::WithLength, true}, Case{PackageDelivery::WithoutLength, true},
          Case{PackageDelivery::WithLength, false}}) {
        SCOPED_TRACE(prehashed ? "pre-hashed" : "legacy");
        // The pass before left 1.0.4 in place and `current` pointing to it, so the installation
        // goes back to 1.0.3. fs::remove deletes the link itself, not the folder it points to.
        fs::remove_all(root / "versions/1.0.4");
        fs::remove(root / "current");
        fs::create_directory_symlink("versions/1.0.3", root / "current");
        server.set_package(package, delivery, {40, 40, 20});
        publish("1.0.4", signer.signature_base64(package, prehashed));
        const auto update = updater().check();
        ASSERT_TRUE(update && *update);

        std::uint64_t received = 0;
        // Gathers the distinct totals reported over all chunks. A single expected element means
        // that each call gave the same one: the package size, or nullopt when the server sends no
        // length.
        std::set<std::optional<std::uint64_t>> totals;
        int finished = 0;
        const auto installed = updater().download_and_install(
            **update,
            [&](std::uint64_t chunk, std::optional<std::uint64_t> total) {
                received += chunk;
                totals.insert(total);
            },
            [&] { ++finished; });
        ASSERT_TRUE(installed) << installed.error();
        // The callback gets the size of each chunk, not a running count, so the sum must equal the
        // package size.
        EXPECT_EQ(received, package.size());
        EXPECT_EQ(totals, (std::set<std::optional<std::uint64_t>>{delivery == PackageDelivery::WithLength
                                                                      ? std::optional(package.size())
                                                                      : std::nullopt}));
        EXPECT_EQ(finished, 1);

        EXPECT_EQ(fs::read_symlink(root / "current"), "versions/1.0.4");
        EXPECT_EQ(test_support::read_text(root / "current/quirevane"),
                  "#!/bin/sh\necho \"Quirevane 1.0.4\"\n");
        // fs::status follows the link, so this is the mode of the new version's file.
        EXPECT_EQ(fs::status(root / "current/quirevane").permissions() & fs::perms::all,
                  static_cast<fs::perms>(0755));
        EXPECT_EQ(entries(root / "versions/1.0.4"),
                  (std::set<std::string>{"quirevane", "quirevane.desktop", "quirevane.png"}));
        // The old version stays beside the new one, and its content is compared below.
        EXPECT_EQ(entries(root / "versions"), (std::set<std::string>{"1.0.3", "1.0.4"}));
        EXPECT_TRUE(entries(root / "downloads").empty());
        EXPECT_EQ(test_support::read_text(root / "versions/1.0.3/quirevane"), "old");
        EXPECT_EQ(updater().installed_executable(), root / "current/quirevane");
    }
}

TEST_F(UpdaterOverHttps, NothingIsPutInPlaceUnlessTheSignatureHolds) {
    const test_support::MinisignSigner other;
    std::string tampered = package;
    // Flips one bit in the middle. The size stays the same, so the length cannot give the change
    // away.
    tampered[tampered.size() / 2] ^= 0x01;
    struct Case {
        const char* name;
        std::string served;
        std::string signature;
        PackageDelivery delivery;
        std::string error_start;
    };
    // The first, second and fourth signatures are well formed and fail at the key, the bytes and
    // the transfer. The third is refused when it is parsed, before the download begins.
    const Case cases[] = {
        {"another key", package, other.signature_base64(package), PackageDelivery::WithLength,
         "the package was signed with another key ("},
        {"tampered", tampered, signer.signature_base64(package), PackageDelivery::WithLength,
         "the package's signature does not verify"},
        {"not a signature", package, "bm90IGEgc2lnbmF0dXJl", PackageDelivery::WithLength,
         "the signature is not a minisign signature file"},
        {"stalling", package, signer.signature_base64(package), PackageDelivery::Stalling,
         "the package download failed: "},
    };
    for (const auto& [name, served, signature, delivery, error_start] : cases) {
        SCOPED_TRACE(name);
        server.set_package(served, delivery);
        publish("1.0.4", signature);
        const auto update = updater().check();
        ASSERT_TRUE(update && *update);
        const auto started = std::chrono::steady_clock::now();
        // Both callbacks are empty, which download_and_install allows: it tests each before
        // calling it.
        const auto installed = updater().download_and_install(**update, {}, {});
        ASSERT_FALSE(installed);
        EXPECT_TRUE(installed.error().starts_with(error_start)) << installed.error();
        // A stall ends the download on the stall time-out, long before the whole download's.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(90));
        // Also what lets the cases share one installation: each leaves it as it was found.
        expect_installation_unchanged();
    }
}

// Only installing needs an install root; check() still finds the update. The count of zero
// requests holds because the missing root is tested before anything else.
TEST_F(UpdaterOverHttps, ACopyOutsideAnInstallationDownloadsNothing) {
    publish("1.0.4");
    auto outside = config();
    outside.install_root.reset();
    const auto update = updater(outside).check();
    ASSERT_TRUE(update && *update);
    EXPECT_EQ(updater(outside).download_and_install(**update, {}, {}).error(),
              "this copy of the program does not run from an installed package");
    EXPECT_EQ(server.package_requests(), 0);
    EXPECT_FALSE(updater(outside).installed_executable());
}

TEST(InstallLayout, TheRootIsFoundFromAnInstalledExecutable) {
    test_support::ScratchFolder folder;
    const fs::path root = folder.path() / "quirevane";
    test_support::write_file(root / "versions/1.0.3/quirevane", "x");
    // The same path is refused here and accepted once the `current` link exists, so the folder
    // names alone do not make an installation.
    EXPECT_FALSE(install_root_of(root / "versions/1.0.3/quirevane"));
    fs::create_directory_symlink("versions/1.0.3", root / "current");
    EXPECT_EQ(install_root_of(root / "versions/1.0.3/quirevane"), root);
    EXPECT_FALSE(install_root_of(folder.path() / "build/bin/quirevane"));
}

}  // namespace
}  // namespace quirevane::updates
