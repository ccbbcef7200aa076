#pragma once

// One small HTTP client over libcurl for the engine's downloads. Only http and https are
// spoken, also across redirects; redirects are followed (at most 10); a body larger than the
// client's cap is refused. A client is cheap to copy: copies share one connection pool and,
// when switched on, one cookie store, and may be used from several threads at once.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace converter_core {

inline constexpr std::uint64_t default_max_body_bytes = 64ull * 1024 * 1024;

struct HttpClientOptions {
    // Limit of a whole request: connecting, waiting for the answer and reading the body.
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    std::optional<std::string> user_agent;
    // Sent with every request, as "Name: value".
    std::vector<std::string> headers;
    // Keep the cookies answers set and send them with later requests of this client.
    bool cookie_store = false;
    std::uint64_t max_body_bytes = default_max_body_bytes;
};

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
    Kind kind;
    std::string message;
};

class HttpClient {
public:
    static std::expected<HttpClient, std::string> create(HttpClientOptions options);

    // One GET request.
    std::expected<HttpResponse, HttpError> get(const std::string& url) const;

private:
    struct Shared;
    explicit HttpClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

}  // namespace converter_core
