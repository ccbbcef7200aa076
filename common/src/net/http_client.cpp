#include "net/http_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string_view>

#include "ascii_text.hpp"
#include "net/curl_handle.hpp"

namespace converter_core {
namespace {

constexpr long kMaxRedirects = 10;

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool is_success(long status) {
    return status >= 200 && status <= 299;
}
bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A zero or sub-millisecond limit stays a limit: libcurl reads 0 as "none".
long timeout_milliseconds(std::chrono::nanoseconds timeout) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    return static_cast<long>(std::max<decltype(ms)>(ms, 1));
}

// libcurl's detailed text of the failure when it gave one, else the text of its code.
std::string describe(CURLcode code, const char* detail) {
    const std::string_view detailed = trim(detail);
    return detailed.empty() ? std::string(curl_easy_strerror(code)) : std::string(detailed);
}

HttpClientOptions options_with_timeout(std::chrono::nanoseconds timeout) {
    HttpClientOptions options;
    options.timeout = timeout;
    return options;
}

// What one transfer saw, filled by curl's callbacks.
struct Transfer {
    bool read_error_body = true;
    std::optional<std::uint64_t> max_body_bytes;
    HttpReply reply;
    bool has_location = false;
    bool final_head_complete = false;
    bool over_size_cap = false;
};

// Keeps only the headers of the last reply: a status line starts a new block.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        const std::size_t blank = line.find(' ');
        transfer.reply.status =
            blank == std::string_view::npos ? 0 : std::atol(std::string(line.substr(blank + 1, 3)).c_str());
        transfer.reply.headers.clear();
        transfer.has_location = false;
        transfer.final_head_complete = false;
    } else if (trim(line).empty()) {
        const long status = transfer.reply.status;
        const bool interim = status >= 100 && status < 200;
        const bool redirect = is_followed_redirect(status) && transfer.has_location;
        if (!interim && !redirect) transfer.final_head_complete = true;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        HttpHeader header{std::string(trim(line.substr(0, colon))),
                          std::string(trim(line.substr(colon + 1)))};
        if (equal_ignoring_ascii_case(header.name, "location")) transfer.has_location = true;
        transfer.reply.headers.push_back(std::move(header));
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // An error answer's body that nobody uses: stop the transfer.
    if (!transfer.read_error_body && !is_success(transfer.reply.status)) return 0;
    if (transfer.max_body_bytes && transfer.reply.body.size() + bytes > *transfer.max_body_bytes) {
        transfer.over_size_cap = true;
        return 0;
    }
    transfer.reply.body.append(data, bytes);
    return bytes;
}

}  // namespace

struct HttpClient::Shared {
    HttpClientOptions options;
    CurlShare share;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    // The state of a new client, or nothing when libcurl cannot make the pool.
    static std::shared_ptr<Shared> make(HttpClientOptions options) {
        initialise_curl();
        auto shared = std::make_shared<Shared>();
        shared->options = std::move(options);
        shared->share.reset(curl_share_init());
        if (!shared->share) return nullptr;
        CURLSH* share = shared->share.get();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, shared.get());
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        if (shared->options.cookie_store) curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        return shared;
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

std::expected<HttpClient, std::string> HttpClient::create(HttpClientOptions options) {
    if (const CURLcode code = initialise_curl(); code != CURLE_OK) {
        return std::unexpected(std::string(curl_easy_strerror(code)));
    }
    auto shared = Shared::make(std::move(options));
    if (!shared) return std::unexpected("the connection pool could not be created");
    return HttpClient(std::move(shared));
}

HttpClient::HttpClient(std::chrono::nanoseconds timeout)
    : shared_(Shared::make(options_with_timeout(timeout))) {
    if (!shared_) throw std::bad_alloc();
}

std::expected<HttpResponse, HttpError> HttpClient::get(const std::string& url) const {
    auto reply =
        perform(HttpRequest{.method = "GET", .url = url, .headers = {}, .query = {}, .body = {}}, false);
    if (!reply) return std::unexpected(std::move(reply.error()));
    const HttpHeader* content_type = reply->find_header("Content-Type");
    return HttpResponse{reply->status,
                        content_type ? std::optional<std::string>(content_type->value) : std::nullopt,
                        std::move(reply->body)};
}

std::expected<HttpReply, HttpError> HttpClient::send(const HttpRequest& request) const {
    return perform(request, true);
}

std::expected<HttpReply, HttpError> HttpClient::perform(const HttpRequest& request,
                                                        bool read_error_body) const {
    CurlEasy easy(curl_easy_init());
    if (!easy)
        return std::unexpected(HttpError{HttpError::Kind::Request, "the request could not be created"});
    CURL* handle = easy.get();
    const HttpClientOptions& options = shared_->options;

    std::string url = request.url;
    if (!request.query.empty()) {
        url += url.find('?') == std::string::npos ? '?' : '&';
        url += form_encode(request.query);
    }

    CurlList headers;
    const auto add_header = [&](const std::string& line) {
        // Appending keeps the head of a non-empty list, so the owner needs resetting only once.
        curl_slist* list = curl_slist_append(headers.get(), line.c_str());
        if (list && !headers) headers.reset(list);
        return list != nullptr;
    };
    bool headers_set = true;
    for (const auto& line : options.headers) headers_set = headers_set && add_header(line);
    for (const auto& header : request.headers) {
        headers_set = headers_set && add_header(header.name + ": " + header.value);
    }
    // No "Expect: 100-continue" round trip before a body.
    headers_set = headers_set && add_header("Expect:");
    if (!headers_set) {
        return std::unexpected(HttpError{HttpError::Kind::Request, "the request headers could not be set"});
    }

    Transfer transfer;
    transfer.read_error_body = read_error_body;
    transfer.max_body_bytes = options.max_body_bytes;
    std::array<char, CURL_ERROR_SIZE> error_text{};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_milliseconds(options.timeout));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SHARE, shared_->share.get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text.data());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    if (options.max_body_bytes) {
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*options.max_body_bytes));
    }
    if (options.user_agent) curl_easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent->c_str());
    if (options.cookie_store) curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    if (request.body || request.method == "POST") {
        const char* data = request.body ? request.body->c_str() : "";
        const auto size = static_cast<curl_off_t>(request.body ? request.body->size() : 0);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, data);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, size);
    }
    // POST stays libcurl's own method, so that redirects treat it as browsers do.
    if (request.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" && request.method != "POST") {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode code = curl_easy_perform(handle);
    if (!read_error_body && transfer.final_head_complete && !is_success(transfer.reply.status)) {
        return std::move(transfer.reply);
    }
    if (code == CURLE_OK) return std::move(transfer.reply);

    if (transfer.over_size_cap || code == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected(
            HttpError{HttpError::Kind::Body, fmt::format("the body is larger than the limit of {} bytes",
                                                         options.max_body_bytes.value_or(0))});
    }
    std::string message = describe(code, error_text.data());
    if (transfer.final_head_complete) return std::unexpected(HttpError{HttpError::Kind::Body, message});
    if (code == CURLE_OPERATION_TIMEDOUT)
        return std::unexpected(HttpError{HttpError::Kind::Timeout, message});
    return std::unexpected(HttpError{HttpError::Kind::Request, message});
}

}  // namespace converter_core
