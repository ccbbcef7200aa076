#pragma once

// One small HTTP client over libcurl for the engine's downloads and the desktop's service
// requests. Only http and https are spoken, also across redirects; redirects are followed (at
// most 10); TLS checks the peer's certificate and host name; the proxy settings come from the
// environment. A client is cheap to copy: copies share one connection pool and, when switched
// on, one cookie store, and may be used from several threads at once. Each request is sent once:
// only a GET or HEAD may go out on a kept-alive connection, which libcurl repeats when the peer
// closed that connection without answering.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/net/http_message.hpp"

namespace quirevane::common {

struct HttpClientOptions {
    // Limit of a whole request: connecting, waiting for the answer and reading the body.
    std::chrono::nanoseconds timeout{std::chrono::seconds(60)};
    std::optional<std::string> user_agent;
    // Sent with every request, as "Name: value".
    std::vector<std::string> headers;
    // Keep the cookies answers set and send them with later requests of this client.
    bool cookie_store = false;
    // A body larger than this is refused; no limit when unset.
    std::optional<std::uint64_t> max_body_bytes;
    // Speak https only, also across redirects.
    bool https_only = false;
    // A transfer that receives nothing for this long fails, however long the whole limit is.
    std::optional<std::chrono::seconds> stall_timeout;
    // Certificate authorities trusted instead of the system's (tests with a CA of their own).
    std::optional<std::filesystem::path> certificate_authority_file;
};

// What a GET of the engine gives back.
struct HttpResponse {
    long status = 0;
    std::optional<std::string> content_type;
    // The raw body; left empty for a status outside 200 to 299, whose body is not read.
    std::string body;
};

struct HttpError {
    enum class Kind : std::uint8_t {
        Timeout,  // the time limit ran out before the answer's head arrived
        Request,  // no answer: name resolution, connection, TLS, a refused address or scheme
        Body,     // the answer's body broke off, ran out of time or went over the size cap
    };
    // What went wrong, finer than the kind, for callers that explain a failure to the user.
    enum class Cause : std::uint8_t {
        Other,
        TimedOut,           // the time limit ran out
        UnknownHost,        // the host name did not resolve
        UnknownProxy,       // the proxy's name did not resolve, or the proxy could not be reached
        ConnectionRefused,  // nothing listens at the host's port
        Unreachable,        // no connection could be made for another reason
        SecureConnection,   // TLS failed: handshake, certificate or host name
        RefusedScheme,      // an address, or a redirect's target, that is not http or https
        MalformedAddress,   // an address libcurl cannot read
        TooManyRedirects,
        ConnectionClosed,  // the peer closed or broke the connection before a whole answer
        TooLarge,          // the body went over the size cap
    };
    Kind kind;
    std::string message;  // libcurl's own text, or the client's, for the log
    Cause cause = Cause::Other;
};

// A file sent as a request body: read in small pieces while it is sent, never held whole in
// memory. Its size is taken when it is opened.
class FileBody {
public:
    // The error is the system's.
    static std::expected<FileBody, std::error_code> open(const std::filesystem::path& path);

    std::uint64_t size() const { return size_; }

private:
    friend class HttpClient;
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    FileBody(std::unique_ptr<std::FILE, Close> file, std::uint64_t size)
        : file_(std::move(file)), size_(size) {}

    std::unique_ptr<std::FILE, Close> file_;
    std::uint64_t size_ = 0;
};

// Called as a download's body arrives: the bytes received so far, and the whole length when the
// answer declared one.
using DownloadProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

class HttpClient {
public:
    // Sets libcurl up (once per process) and makes a client; fails with the reason either failed.
    static std::expected<HttpClient, std::string> create(HttpClientOptions options);
    // A client with this time-out and otherwise the default options. Throws std::bad_alloc when
    // its connection pool cannot be made.
    explicit HttpClient(std::chrono::nanoseconds timeout);

    // One GET request. An answer outside 200 to 299 comes back without its body, which is not read.
    std::expected<HttpResponse, HttpError> get(const std::string& url) const;

    // One request; the reply, whatever its status, with its headers and its whole body.
    std::expected<HttpReply, HttpError> send(const HttpRequest& request) const;

    // One request whose body is `body`, streamed from its start (`request.body` is not sent), with
    // "Content-Type" `content_type` and "Content-Length" the file's size after the request's own
    // headers. A file that cannot be read is a Request error. The reply as `send` gives it.
    std::expected<HttpReply, HttpError> send_file(const HttpRequest& request, FileBody& body,
                                                  std::string_view content_type) const;

    // One GET whose body is written to `target`: into a temporary file beside it, renamed over it
    // once the whole body arrived and was flushed, so a failed download leaves `target` as it was.
    // An answer outside 200 to 299 comes back without its body, which is neither read nor
    // written. `progress` (when set) follows every piece written. A file that cannot be written is
    // a Body error.
    std::expected<HttpResponse, HttpError> download(const std::string& url,
                                                    const std::filesystem::path& target,
                                                    const DownloadProgress& progress = {}) const;

private:
    struct Shared;
    struct Transfer;
    class BorrowedHandle;
    explicit HttpClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::expected<HttpReply, HttpError> perform(const HttpRequest& request, Transfer& transfer) const;

    std::shared_ptr<Shared> shared_;
};

}  // namespace quirevane::common
