#pragma once

// The updater: asks the update server's version document for a newer version, downloads its
// package, verifies the package's minisign signature against the built-in public key and only
// then unpacks it beside the installed versions and switches the installation to it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/command_results.hpp"
#include "updates/minisign.hpp"
#include "updates/version_document.hpp"
#include "updates/version_number.hpp"

namespace quirevane::updates {

struct UpdaterConfig {
    // Addresses of the version document; the first is asked. HTTPS only.
    std::vector<std::string> endpoints;
    // The minisign public-key file as standard Base64.
    std::string public_key;
    std::string running_version;
    // The installation the running program belongs to; none when it runs from elsewhere.
    std::optional<std::filesystem::path> install_root;
    // Trusted instead of the system's certificate authorities; set by tests only.
    std::optional<std::filesystem::path> certificate_authority_file;
    std::chrono::seconds check_timeout{30};
    std::chrono::seconds download_timeout{3600};
    // A package download that receives nothing for this long fails.
    std::chrono::seconds stall_timeout{30};
};

// A version newer than the running one, with this platform's package.
struct Update {
    std::string version;
    std::optional<std::string> notes;
    std::optional<records::UpdateDate> date;
    PlatformPackage package;
};

// Called for each piece of the package as it arrives: its length, and the whole length when the
// server declared one.
using ChunkReceived = std::function<void(std::uint64_t chunk_length, std::optional<std::uint64_t> total)>;
using DownloadFinished = std::function<void()>;

// True when the version document's address is a placeholder (a host under "example" or
// "invalid"): the build names no update server, so nothing is ever asked of one.
bool names_no_update_server(const UpdaterConfig& config);

class Updater {
public:
    // Fails when no endpoint is configured, an endpoint is not HTTPS, or the public key or the
    // running version cannot be read.
    static std::expected<Updater, std::string> create(UpdaterConfig config);

    // The newer version the server offers, none when it offers none newer than the running one.
    std::expected<std::optional<Update>, std::string> check() const;

    // Downloads the package, verifies its signature, unpacks it and switches the installation to
    // it. Nothing is unpacked or switched unless the signature verifies; the downloaded file is
    // removed in every case.
    std::expected<void, std::string> download_and_install(const Update& update, const ChunkReceived& on_chunk,
                                                          const DownloadFinished& on_finished) const;

    // The program to start after a successful install.
    std::optional<std::filesystem::path> installed_executable() const;

private:
    Updater(UpdaterConfig config, MinisignPublicKey key, VersionNumber running)
        : config_(std::move(config)), key_(key), running_(std::move(running)) {}

    UpdaterConfig config_;
    MinisignPublicKey key_;
    VersionNumber running_;
};

}  // namespace quirevane::updates
