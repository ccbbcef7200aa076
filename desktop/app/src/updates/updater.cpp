/*
 * Finds a newer version on the update server, then downloads, verifies and installs its package.
 * create() tests the settings and parses the public key and running version once, so the other
 * methods can rely on them. check() turns the version document into an Update, and
 * download_and_install() tests that Update's address and version again, since a caller may pass in
 * any. Failures come back as texts, and install_version runs only after the signature has
 * verified.
 */
#include "updates/updater.hpp"

#include <fmt/format.h>

#include "common/net/http_client.hpp"
#include "common/placeholder_host.hpp"
#include "common/uuid.hpp"
#include "updates/install_layout.hpp"

namespace quirevane::updates {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t max_document_bytes = 64 * 1024;
// 512 shifted left by 20 is 536,870,912 bytes, or 512 MiB.
constexpr std::uint64_t max_package_bytes = std::uint64_t{512} << 20;

bool is_https(const std::string& url) {
    // Compares exact characters, so a scheme in capitals is refused.
    return url.starts_with("https://");
}

// An address as error texts show it: without its query, which may carry a presigned grant.
std::string shown_address(const std::string& url) {
    // With neither mark present, find_first_of gives npos and substr keeps the whole address.
    return url.substr(0, url.find_first_of("?#"));
}

// The document and the package each get a client of their own, because they differ in time-out and
// size limit; the stall time-out and certificate authority are the same for both.
std::expected<quirevane::common::HttpClient, std::string> make_client(const UpdaterConfig& config,
                                                                      std::chrono::seconds timeout,
                                                                      std::uint64_t max_bytes) {
    quirevane::common::HttpClientOptions options;
    options.timeout = timeout;
    options.max_body_bytes = max_bytes;
    options.https_only = true;
    options.stall_timeout = config.stall_timeout;
    options.certificate_authority_file = config.certificate_authority_file;
    return quirevane::common::HttpClient::create(std::move(options));
}

// Removes the downloaded package whatever happens after the download.
struct RemoveOnExit {
    fs::path file;
    ~RemoveOnExit() {
        std::error_code ignored;
        // The error code keeps the destructor from throwing, and a file that was never written is
        // no problem.
        fs::remove(file, ignored);
    }
};

}  // namespace

bool names_no_update_server(const UpdaterConfig& config) {
    // The empty test comes first because front() needs an element. Only the first endpoint is
    // judged, as it is the one check() asks.
    return !config.endpoints.empty() && quirevane::common::names_placeholder_host(config.endpoints.front());
}

std::expected<Updater, std::string> Updater::create(UpdaterConfig config) {
    if (config.endpoints.empty()) return std::unexpected("no update endpoint is configured");
    for (const auto& endpoint : config.endpoints)
        if (!is_https(endpoint))
            return std::unexpected("the update endpoint " + shown_address(endpoint) + " does not use HTTPS");
    if (names_no_update_server(config)) return std::unexpected("this build names no update server");
    auto key = parse_public_key_base64(config.public_key);
    if (!key) return std::unexpected("the updater's public key cannot be read: " + key.error());
    auto running = parse_version(config.running_version);
    if (!running) return std::unexpected(std::move(running.error()));
    return Updater(std::move(config), *key, std::move(*running));
}

std::expected<std::optional<Update>, std::string> Updater::check() const {
    auto client = make_client(config_, config_.check_timeout, max_document_bytes);
    if (!client) return std::unexpected(std::move(client.error()));
    const std::string& endpoint = config_.endpoints.front();
    auto response = client->get(endpoint);
    if (!response)
        return std::unexpected("the version document could not be fetched: " + response.error().message);
    if (response->status < 200 || response->status > 299)
        return std::unexpected(
            fmt::format("the update server answered status {} for the version document", response->status));
    auto document = parse_version_document(response->body);
    if (!document) return std::unexpected(std::move(document.error()));
    // Stands before the package test, so a document for the running or an older version may leave
    // this platform out without causing an error.
    if (!is_newer(document->number, running_)) return std::nullopt;
    if (!document->package)
        return std::unexpected(fmt::format("the version document has no package for {}", platform_key));
    if (!is_https(document->package->url))
        return std::unexpected("the package address " + shown_address(document->package->url) +
                               " does not use HTTPS");
    return Update{std::move(document->version), std::move(document->notes), document->pub_date,
                  std::move(*document->package)};
}

// Tests all it can before touching the disk or network: install root, address, signature format,
// version. The later steps depend on their order: download, verify, install.
std::expected<void, std::string> Updater::download_and_install(const Update& update,
                                                               const ChunkReceived& on_chunk,
                                                               const DownloadFinished& on_finished) const {
    if (!config_.install_root)
        return std::unexpected("this copy of the program does not run from an installed package");
    if (!is_https(update.package.url))
        return std::unexpected("the package address " + shown_address(update.package.url) +
                               " does not use HTTPS");
    auto signature = parse_signature_base64(update.package.signature);
    if (!signature) return std::unexpected(std::move(signature.error()));
    auto version = parse_version(update.version);
    // Refuses the running version and older ones, however well their packages are signed.
    if (!version || !is_newer(*version, running_))
        return std::unexpected("version " + update.version + " is not newer than the running one");

    const fs::path downloads = *config_.install_root / "downloads";
    std::error_code error;
    fs::create_directories(downloads, error);
    if (error) return std::unexpected("cannot make the download folder: " + error.message());
    // A name of its own, so two installs at once never share a file.
    const RemoveOnExit package{
        downloads / ("quirevane-" + update.version + "-" + quirevane::common::random_uuid() + ".zip")};

    auto client = make_client(config_, config_.download_timeout, max_package_bytes);
    if (!client) return std::unexpected(std::move(client.error()));
    std::uint64_t reported = 0;
    // Turns the client's running count into chunk sizes: counts of 40, 80 and 100 are passed on as
    // 40, 40 and 20.
    const auto progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        const std::uint64_t chunk = received - reported;
        reported = received;
        if (on_chunk) on_chunk(chunk, total);
    };
    auto response = client->download(update.package.url, package.file, progress);
    if (!response) return std::unexpected("the package download failed: " + response.error().message);
    // A status such as 404 arrives as a response, not as a download error, so it needs its own
    // test. Returning here also removes the file.
    if (response->status < 200 || response->status > 299)
        return std::unexpected(
            fmt::format("the update server answered status {} for the package", response->status));
    // Tells the caller that the transfer is over, not that the package was accepted; verifying and
    // installing can still fail.
    if (on_finished) on_finished();

    // Checks the file on disk, the same one install_version is given next. Any error returns
    // before the installation is touched.
    if (auto verified = verify_file(key_, *signature, package.file); !verified) return verified;
    return install_version(*config_.install_root, update.version, package.file);
}

// Empty for a copy without an install root. Otherwise the path is made from the root, not from the
// running program's own location.
std::optional<fs::path> Updater::installed_executable() const {
    if (!config_.install_root) return std::nullopt;
    return current_executable(*config_.install_root);
}

}  // namespace quirevane::updates
