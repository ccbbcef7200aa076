/*
 * Performs GET requests through libcurl and turns what the callbacks saw into a response or a
 * classified error. HttpClient::create fills a Shared block with the options, the request headers
 * and a curl share handle; get reads it through shared_ and makes a fresh easy handle and Transfer
 * for its own call. While curl_easy_perform runs, on_header follows the heads of the answers along
 * a redirect chain and on_body collects the body of a success. Afterwards get looks at the
 * Transfer before the curl code, because on_body itself makes curl fail when it stops a transfer.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <mutex>
#include <string_view>

namespace converter_core {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ShareDeleter {
    void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl's global set-up must come before its other calls, so create runs this first; call_once
// makes concurrent first callers wait until it has finished.
void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The end also loses CR and LF, because curl hands over header lines with their line ending;
// on_header needs this to see "\r\n" as the empty line that closes a head.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// Only `text` is lowered, so `prefix` must be passed in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool is_success(long status) {
    return status >= 200 && status <= 299;
}
bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one transfer saw, filled by curl's callbacks.
struct Transfer {
    std::uint64_t max_body_bytes = 0;
    long status = 0;
    bool has_location = false;
    // Set at the end of a head that no further head should follow; get uses it to tell a failure
    // in the body from one before the answer.
    bool final_head_complete = false;
    bool body_dropped = false;
    bool over_size_cap = false;
    std::optional<std::string> content_type;
    std::string body;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // A status line opens a new head, so the values of the previous one (a redirect or an interim
    // 1xx) are dropped and cannot leak into the final answer.
    if (line.starts_with("HTTP/")) {
        // The three characters after the first blank are the status: "HTTP/1.1 404 Not Found"
        // gives 404, and a line without a blank gives 0.
        std::size_t blank = line.find(' ');
        transfer.status =
            blank == std::string_view::npos ? 0 : std::atol(std::string(line.substr(blank + 1, 3)).c_str());
        transfer.has_location = false;
        transfer.final_head_complete = false;
        transfer.content_type.reset();
    } else if (trim(line).empty()) {
        const bool interim = transfer.status >= 100 && transfer.status < 200;
        // A 302 with a Location leads to another head; a 302 without one is not followed and
        // counts as the final answer.
        const bool redirect = is_followed_redirect(transfer.status) && transfer.has_location;
        if (!interim && !redirect) transfer.final_head_complete = true;
    } else if (starts_with_ignoring_case(line, "content-type:")) {
        transfer.content_type = std::string(trim(line.substr(13)));
    } else if (starts_with_ignoring_case(line, "location:")) {
        transfer.has_location = true;
    }
    // Any other count would make curl abort the transfer.
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (!is_success(transfer.status)) {
        // An error answer's body is never used: stop the transfer.
        transfer.body_dropped = true;
        return 0;
    }
    // Checked before appending, so the body never exceeds the cap: with a cap of 10 and 8 bytes
    // held, 2 more are accepted and 3 more stop the transfer.
    if (transfer.body.size() + bytes > transfer.max_body_bytes) {
        transfer.over_size_cap = true;
        return 0;
    }
    transfer.body.append(data, bytes);
    return bytes;
}

}  // namespace

struct HttpClient::Shared {
    HttpClientOptions options;
    std::unique_ptr<CURLSH, ShareDeleter> share;
    std::unique_ptr<curl_slist, ListDeleter> headers;
    // One mutex for each kind of shared data, indexed by curl's own enum value.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        // The access kind is ignored, so readers lock exclusively too.
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

std::expected<HttpClient, std::string> HttpClient::create(HttpClientOptions options) {
    initialise_curl_once();
    auto shared = std::make_shared<Shared>();
    shared->options = std::move(options);
    shared->share.reset(curl_share_init());
    if (!shared->share) return std::unexpected("the connection pool could not be created");
    CURLSH* share = shared->share.get();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    // The raw pointer stays valid when clients are copied, because copies share the one heap
    // block.
    curl_share_setopt(share, CURLSHOPT_USERDATA, shared.get());
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    if (shared->options.cookie_store) curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    for (const auto& header : shared->options.headers) {
        // Appending keeps the head of a non-empty list, so the owner needs resetting only once.
        curl_slist* list = curl_slist_append(shared->headers.get(), header.c_str());
        // A failed append leaves the earlier list untouched and still owned by `headers`.
        if (!list) return std::unexpected("the request headers could not be set");
        if (!shared->headers) shared->headers.reset(list);
    }
    return HttpClient(std::move(shared));
}

std::expected<HttpResponse, HttpError> HttpClient::get(const std::string& url) const {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        return std::unexpected(HttpError{HttpError::Kind::Request, "the request could not be created"});
    const HttpClientOptions& options = shared_->options;
    Transfer transfer;
    transfer.max_body_bytes = options.max_body_bytes;
    std::array<char, CURL_ERROR_SIZE> error_text{};
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    // Keeps libcurl from using signals for timeouts, which do not work well with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SHARE, shared_->share.get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text.data());
    // Lets curl refuse a body whose announced length is too large; on_body counts the bytes that
    // really arrive.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    if (options.user_agent) curl_easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent->c_str());
    // curl does not copy this list, so it must outlive the transfer; shared_ holds it.
    if (shared_->headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, shared_->headers.get());
    // Naming a cookie file switches on the cookie engine of this handle; the cookies themselves
    // live in the share set up by create.
    if (options.cookie_store) curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");

    const CURLcode code = curl_easy_perform(handle);
    // Must come before the code is examined: for a 404 with a body, on_body returns 0 and curl
    // reports a write error, yet the caller should get the status 404.
    if (transfer.final_head_complete && !is_success(transfer.status)) {
        return HttpResponse{transfer.status, transfer.content_type, {}};
    }
    if (code == CURLE_OK)
        return HttpResponse{transfer.status, transfer.content_type, std::move(transfer.body)};

    std::string message =
        error_text[0] ? std::string(error_text.data()) : std::string(curl_easy_strerror(code));
    if (transfer.over_size_cap || code == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected(
            HttpError{HttpError::Kind::Body,
                      fmt::format("the body is larger than the limit of {} bytes", options.max_body_bytes)});
    }
    // Comes before the timeout check, so a time limit hit while reading the body is reported as
    // Body, not Timeout.
    if (transfer.final_head_complete) return std::unexpected(HttpError{HttpError::Kind::Body, message});
    if (code == CURLE_OPERATION_TIMEDOUT)
        return std::unexpected(HttpError{HttpError::Kind::Timeout, message});
    return std::unexpected(HttpError{HttpError::Kind::Request, message});
}

}  // namespace converter_core
