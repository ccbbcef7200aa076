/*
 * Sends HTTP requests through libcurl and turns each outcome into a reply or an HttpError. The
 * public calls prepare a Transfer, the state of one request, and hand it to perform, which borrows
 * a handle from the pool, sets its options, runs it and sorts out the result. While libcurl runs,
 * static callbacks fill that Transfer with status, headers and body, and leave flags that tell
 * perform why they stopped. Copies of a client point at one Shared, which holds the options, the
 * idle handles and the locks.
 */
#include "common/net/http_client.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "common/ascii_text.hpp"
#include "common/file_io.hpp"
#include "common/net/curl_handle.hpp"

namespace quirevane::common {
namespace {

// An eleventh redirect ends the transfer with CURLE_TOO_MANY_REDIRECTS, which cause_of reports as
// TooManyRedirects.
constexpr long kMaxRedirects = 10;
// Idle transfer handles a client keeps, with their open connections, for later requests.
constexpr std::size_t kMaxIdleHandles = 16;

// The result is a view into `text` and must not outlive it. A line of nothing but "\r\n" gives an
// empty view, which is how on_header knows the end of a head.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool is_success(long status) {
    return status >= 200 && status <= 299;
}
// Other 3xx statuses, such as 304, are final answers. on_header also asks for a Location before it
// counts one of these as a redirect.
bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A zero or sub-millisecond limit stays a limit: libcurl reads 0 as "none".
long timeout_milliseconds(std::chrono::nanoseconds timeout) {
    // Rounds up, so 1.5 ms becomes 2 ms and the limit is never shorter than asked; zero or a
    // negative limit becomes 1 ms.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    return static_cast<long>(std::max<decltype(ms)>(ms, 1));
}

// libcurl's detailed text of the failure when it gave one, else the text of its code.
std::string describe(CURLcode code, const char* detail) {
    const std::string_view detailed = trim(detail);
    return detailed.empty() ? std::string(curl_easy_strerror(code)) : std::string(detailed);
}

// `system_error` matters only for a failed connect, where it tells a refusing host from one that
// could not be reached.
HttpError::Cause cause_of(CURLcode code, long system_error) {
    using Cause = HttpError::Cause;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return Cause::TimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
            return Cause::UnknownHost;
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Cause::UnknownProxy;
        case CURLE_COULDNT_CONNECT:
            return system_error == ECONNREFUSED ? Cause::ConnectionRefused : Cause::Unreachable;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_USE_SSL_FAILED:
            return Cause::SecureConnection;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return Cause::RefusedScheme;
        case CURLE_URL_MALFORMAT:
            return Cause::MalformedAddress;
        case CURLE_TOO_MANY_REDIRECTS:
            return Cause::TooManyRedirects;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return Cause::ConnectionClosed;
        // The codes for a callback stopping the transfer land here too, so perform looks at the
        // transfer's own flags before it asks for a cause.
        default:
            return Cause::Other;
    }
}

std::string file_error_text(const std::error_code& error) {
    return "the body file could not be written: " + error.message();
}

HttpRequest get_request(const std::string& url) {
    return HttpRequest{.method = "GET", .url = url, .headers = {}, .query = {}, .body = {}};
}

// Keeps the status, Content-Type and body and drops the other headers; the content type is empty
// when the reply has none.
HttpResponse response_of(HttpReply reply) {
    const HttpHeader* content_type = reply.find_header("Content-Type");
    return HttpResponse{reply.status,
                        content_type ? std::optional<std::string>(content_type->value) : std::nullopt,
                        std::move(reply.body)};
}

HttpClientOptions options_with_timeout(std::chrono::nanoseconds timeout) {
    HttpClientOptions options;
    options.timeout = timeout;
    return options;
}

}  // namespace

// What one transfer sends and saw, filled by curl's callbacks.
struct HttpClient::Transfer {
    // False for get and download: on_body then stops at the first body bytes of a status outside
    // 200 to 299, and perform still returns that reply, with an empty body.
    bool read_error_body = true;
    std::optional<std::uint64_t> max_body_bytes;
    // A body streamed from a file instead of the request's text.
    FileBody* upload = nullptr;
    std::string upload_type;
    bool upload_unreadable = false;
    // Where a successful answer's body goes instead of the reply.
    AtomicFile* sink = nullptr;
    // May be empty, so it is tested before each call.
    DownloadProgress progress;
    // Counts bytes written to `sink` only; without a sink the size of the reply's body is the
    // count.
    std::uint64_t received = 0;
    std::optional<std::error_code> sink_error;
    // Not owned. perform sets it before the transfer starts, because declared_length asks it for
    // the announced size while the body arrives.
    CURL* handle = nullptr;

    HttpReply reply;
    bool has_location = false;
    // Set once the head of the answer the caller will get is complete. perform uses it to tell a
    // failure before the answer from one in the middle of its body.
    bool final_head_complete = false;
    bool over_size_cap = false;

    // Keeps only the headers of the last reply: a status line starts a new block.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        // libcurl calls plain functions, so the callbacks are static and get their Transfer back
        // through the user pointer that perform sets.
        auto& transfer = *static_cast<Transfer*>(user);
        const std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // In "HTTP/1.1 404 Not Found" the blank is at 8, so the three characters from 9 give
            // 404. A line with no blank gives status 0.
            const std::size_t blank = line.find(' ');
            transfer.reply.status = blank == std::string_view::npos
                                        ? 0
                                        : std::atol(std::string(line.substr(blank + 1, 3)).c_str());
            transfer.reply.headers.clear();
            // A Location from an earlier hop must not count for this one: after a followed 301, a
            // 302 without its own Location is a final answer.
            transfer.has_location = false;
            transfer.final_head_complete = false;
        } else if (trim(line).empty()) {
            // The blank line ends a head. A 100, or a 302 with a Location, is followed by another
            // head, so neither marks the final one.
            const long status = transfer.reply.status;
            const bool interim = status >= 100 && status < 200;
            const bool redirect = is_followed_redirect(status) && transfer.has_location;
            if (!interim && !redirect) transfer.final_head_complete = true;
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            // Only the first colon splits the line, so colons in a value such as a URL or a time
            // stay. Repeated headers are kept as separate entries in the order they came.
            HttpHeader header{std::string(trim(line.substr(0, colon))),
                              std::string(trim(line.substr(colon + 1)))};
            if (equal_ignoring_ascii_case(header.name, "location")) transfer.has_location = true;
            transfer.reply.headers.push_back(std::move(header));
        }
        // Any other count would make libcurl fail the transfer.
        return size * count;
    }

    // Called once per chunk, so the body builds up over many calls. Returning 0 for a chunk with
    // bytes makes libcurl end the transfer with a write error; the flags set here tell perform the
    // real reason.
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto& transfer = *static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        // An error answer's body that nobody uses: stop the transfer.
        if (!transfer.read_error_body && !is_success(transfer.reply.status)) return 0;
        const std::uint64_t so_far = transfer.sink ? transfer.received : transfer.reply.body.size();
        // The limit itself is allowed: with a limit of 100 and 90 bytes held, a chunk of 10 passes
        // and one of 11 stops the transfer before any of it is kept.
        if (transfer.max_body_bytes && so_far + bytes > *transfer.max_body_bytes) {
            transfer.over_size_cap = true;
            return 0;
        }
        if (!transfer.sink) {
            transfer.reply.body.append(data, bytes);
            return bytes;
        }
        // The error is kept because libcurl's own code would say only that writing failed, not
        // why.
        if (auto written = transfer.sink->write(std::string_view(data, bytes)); !written) {
            transfer.sink_error = written.error();
            return 0;
        }
        // Added before the progress call, so the callback's figure includes the chunk just
        // written.
        transfer.received += bytes;
        if (transfer.progress) transfer.progress(transfer.received, transfer.declared_length());
        return bytes;
    }

    static std::size_t on_upload_read(char* buffer, std::size_t size, std::size_t count, void* user) {
        auto& transfer = *static_cast<Transfer*>(user);
        std::FILE* file = transfer.upload->file_.get();
        // An item size of 1 makes fread return a byte count, which is what libcurl expects back.
        const std::size_t read = std::fread(buffer, 1, size * count, file);
        // fread returns 0 both at the end of the file and on failure. Without the ferror test a
        // read error would look like the end of the body.
        if (read == 0 && std::ferror(file)) {
            transfer.upload_unreadable = true;
            return CURL_READFUNC_ABORT;
        }
        return read;
    }

    // libcurl rewinds the body when a redirect or an authentication round asks for it again.
    static int on_upload_seek(void* user, curl_off_t offset, int origin) {
        auto& transfer = *static_cast<Transfer*>(user);
        // `origin` is one of the SEEK_ constants, so it goes to fseeko unchanged. The failure
        // value ends the transfer instead of letting it send the wrong bytes.
        return ::fseeko(transfer.upload->file_.get(), static_cast<off_t>(offset), origin) == 0
                   ? CURL_SEEKFUNC_OK
                   : CURL_SEEKFUNC_FAIL;
    }

    // libcurl gives -1 while the length is unknown, as for a chunked answer, so progress callbacks
    // must cope with having no total.
    std::optional<std::uint64_t> declared_length() const {
        curl_off_t length = -1;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(length);
    }
};

// What the copies of one client share. The share handle holds only what libcurl allows
// concurrent threads to share under its locks: resolved names, TLS sessions and, when switched
// on, cookies. Open connections stay with the transfer handles, each used by one thread at a
// time: a transfer borrows an idle handle (and its kept-alive connections) and gives it back.
struct HttpClient::Shared {
    // Set once in make and only read afterwards, which is why concurrent requests read it without
    // a lock.
    HttpClientOptions options;
    // Declared before the share handle: its clean-up still takes the share's own lock.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    CurlShare share;
    // Guards `idle` alone; the data in the share has its own locks above.
    std::mutex idle_mutex;
    // Declared after the share so that it is destroyed first: a reset handle stays attached to the
    // share, and libcurl refuses to free a share still in use.
    std::vector<CurlEasy> idle;

    // The state of a new client, or nothing when libcurl cannot make the pool.
    static std::shared_ptr<Shared> make(HttpClientOptions options) {
        initialise_curl();
        auto shared = std::make_shared<Shared>();
        shared->options = std::move(options);
        shared->share.reset(curl_share_init());
        // create turns this into an error text, the constructor into std::bad_alloc.
        if (!shared->share) return nullptr;
        CURLSH* share = shared->share.get();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        // The lock callbacks get this address back, so the object must never move. It lives on the
        // heap behind the shared pointer, and copying or moving a client leaves it in place.
        curl_share_setopt(share, CURLSHOPT_USERDATA, shared.get());
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        // With a cookie store each handle is closed after its request, so the share is what
        // carries cookies from one request to the next.
        if (shared->options.cookie_store) curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        return shared;
    }

    // The most recently returned idle handle, or a new one (empty when libcurl cannot make one).
    CurlEasy borrow() {
        {
            // The lock covers only the list. Taking the handle out of it means no other thread can
            // borrow the same one, and the newest is the likeliest to have a connection still
            // open.
            std::lock_guard guard(idle_mutex);
            if (!idle.empty()) {
                CurlEasy handle = std::move(idle.back());
                idle.pop_back();
                return handle;
            }
        }
        // Reached with the mutex released, so making a handle does not hold up other threads.
        return CurlEasy(curl_easy_init());
    }

    // Takes a handle back with its options cleared (so nothing points into the finished
    // transfer) and its connections kept; beyond a small stock of idle handles it is closed.
    void give_back(CurlEasy handle) {
        // A reset handle keeps the cookie file name a cookie store sets; such handles are closed.
        if (options.cookie_store) return;
        // Done before taking the mutex, while the handle still belongs to this thread alone. The
        // reset drops pointers to the request's strings, callbacks and error buffer.
        curl_easy_reset(handle.get());
        std::lock_guard guard(idle_mutex);
        // With 16 handles already idle, this one is left in the parameter and closed with it.
        if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(handle));
    }

    // One mutex for each kind of data, with the kind as index. The access mode is ignored, so
    // readers exclude each other too.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

// A transfer handle borrowed from the client for one request.
class HttpClient::BorrowedHandle {
public:
    explicit BorrowedHandle(Shared& shared) : shared_(shared), handle_(shared.borrow()) {}
    // Gives the handle back on every way out of perform, early error returns included. An empty
    // handle, from a failed borrow, is not put in the pool.
    ~BorrowedHandle() {
        if (handle_) shared_.give_back(std::move(handle_));
    }
    BorrowedHandle(const BorrowedHandle&) = delete;
    BorrowedHandle& operator=(const BorrowedHandle&) = delete;

    CURL* get() const { return handle_.get(); }

private:
    Shared& shared_;
    CurlEasy handle_;
};

std::expected<HttpClient, std::string> HttpClient::create(HttpClientOptions options) {
    // Checked here for libcurl's own error text; the second call inside make only gets the stored
    // result.
    if (const CURLcode code = initialise_curl(); code != CURLE_OK) {
        return std::unexpected(std::string(curl_easy_strerror(code)));
    }
    auto shared = Shared::make(std::move(options));
    if (!shared) return std::unexpected("the connection pool could not be created");
    return HttpClient(std::move(shared));
}

// For callers who want just a timeout and the other options at their defaults; unlike create, it
// reports failure by throwing.
HttpClient::HttpClient(std::chrono::nanoseconds timeout)
    : shared_(Shared::make(options_with_timeout(timeout))) {
    if (!shared_) throw std::bad_alloc();
}

std::expected<FileBody, std::error_code> FileBody::open(const std::filesystem::path& path) {
    // The "e" sets close-on-exec, so a child process started meanwhile does not inherit the file.
    std::unique_ptr<std::FILE, Close> file(std::fopen(path.c_str(), "rbe"));
    if (!file) return std::unexpected(std::error_code(errno, std::generic_category()));
    struct stat status {};
    // Asks the open file, not the path, so type and size belong to what will be read even if the
    // path is replaced meanwhile.
    if (::fstat(::fileno(file.get()), &status) != 0)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    // Only a regular file has a size to announce up front and can be rewound. A directory can be
    // opened for reading on Linux, so fopen alone would not turn it away.
    if (!S_ISREG(status.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return FileBody(std::move(file), static_cast<std::uint64_t>(status.st_size));
}

// An answer such as 404 is a response here, not an HttpError, but its body is left empty.
std::expected<HttpResponse, HttpError> HttpClient::get(const std::string& url) const {
    Transfer transfer;
    transfer.read_error_body = false;
    auto reply = perform(get_request(url), transfer);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return response_of(std::move(*reply));
}

// Keeps the default of reading error bodies, so the caller gets the text a server sends with a 4xx
// or 5xx.
std::expected<HttpReply, HttpError> HttpClient::send(const HttpRequest& request) const {
    Transfer transfer;
    return perform(request, transfer);
}

std::expected<HttpReply, HttpError> HttpClient::send_file(const HttpRequest& request, FileBody& body,
                                                          std::string_view content_type) const {
    // Starts from the first byte whatever an earlier send left behind, so one FileBody can be sent
    // again. Two requests must not use it at once, as they would share its file position.
    if (::fseeko(body.file_.get(), 0, SEEK_SET) != 0) {
        return std::unexpected(HttpError{HttpError::Kind::Request, "the body file could not be read: " +
                                                                       std::string(std::strerror(errno))});
    }
    Transfer transfer;
    transfer.upload = &body;
    transfer.upload_type = content_type;
    return perform(request, transfer);
}

std::expected<HttpResponse, HttpError> HttpClient::download(const std::string& url,
                                                            const std::filesystem::path& target,
                                                            const DownloadProgress& progress) const {
    // Made before the request, so a target that cannot be created fails without any network
    // traffic.
    auto file = AtomicFile::create(target);
    if (!file) return std::unexpected(HttpError{HttpError::Kind::Request, file_error_text(file.error())});
    Transfer transfer;
    transfer.read_error_body = false;
    transfer.sink = &*file;
    transfer.progress = progress;
    auto reply = perform(get_request(url), transfer);
    if (!reply) return std::unexpected(std::move(reply.error()));
    // The commit waits until the whole body has arrived. After an error status the response is
    // returned with nothing committed, and in both cases its body is empty.
    if (is_success(reply->status)) {
        if (auto committed = file->commit(); !committed)
            return std::unexpected(HttpError{HttpError::Kind::Body, file_error_text(committed.error())});
    }
    return response_of(std::move(*reply));
}

std::expected<HttpReply, HttpError> HttpClient::perform(const HttpRequest& request,
                                                        Transfer& transfer) const {
    // Declared first so that every return below gives the handle back.
    const BorrowedHandle borrowed(*shared_);
    CURL* handle = borrowed.get();
    if (!handle)
        return std::unexpected(HttpError{HttpError::Kind::Request, "the request could not be created"});
    const HttpClientOptions& options = shared_->options;

    std::string url = request.url;
    if (!request.query.empty()) {
        // A URL that already has a query is extended: "/a?x=1" with y=2 added becomes
        // "/a?x=1&y=2".
        url += url.find('?') == std::string::npos ? '?' : '&';
        url += form_encode(request.query);
    }

    // libcurl keeps a pointer to this list and does not copy it, so it must live until
    // curl_easy_perform returns.
    CurlList headers;
    const auto add_header = [&](const std::string& line) {
        // Appending keeps the head of a non-empty list, so the owner needs resetting only once.
        curl_slist* list = curl_slist_append(headers.get(), line.c_str());
        if (list && !headers) headers.reset(list);
        return list != nullptr;
    };
    // After one failed append the && skips all the others, and the request is given up rather than
    // sent with headers left out.
    bool headers_set = true;
    for (const auto& line : options.headers) headers_set = headers_set && add_header(line);
    for (const auto& header : request.headers) {
        headers_set = headers_set && add_header(header.name + ": " + header.value);
    }
    if (transfer.upload) {
        headers_set = headers_set && add_header("Content-Type: " + transfer.upload_type) &&
                      add_header(fmt::format("Content-Length: {}", transfer.upload->size()));
    }
    // No "Expect: 100-continue" round trip before a body.
    headers_set = headers_set && add_header("Expect:");
    if (!headers_set) {
        return std::unexpected(HttpError{HttpError::Kind::Request, "the request headers could not be set"});
    }

    transfer.max_body_bytes = options.max_body_bytes;
    transfer.handle = handle;
    // Zeroed so that describe finds an empty text, and falls back to the code's own, when libcurl
    // writes nothing.
    std::array<char, CURL_ERROR_SIZE> error_text{};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Applied to the first address and to redirects alike: with https_only, a redirect to plain
    // http fails as RefusedScheme.
    const char* protocols = options.https_only ? "https" : "http,https";
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Limits the whole transfer, redirects and body included, not just the wait for an answer.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_milliseconds(options.timeout));
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SHARE, shared_->share.get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text.data());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    if (options.max_body_bytes) {
        // Lets libcurl give up as soon as a declared length is over the limit; on_body catches
        // bodies that declare none.
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*options.max_body_bytes));
    }
    if (options.stall_timeout) {
        // Fewer than 1 byte a second for this long ends the transfer with the same code as the
        // overall limit, so both have the cause TimedOut.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout->count()));
    }
    if (options.certificate_authority_file)
        curl_easy_setopt(handle, CURLOPT_CAINFO, options.certificate_authority_file->c_str());
    if (options.user_agent) curl_easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent->c_str());
    if (options.cookie_store) curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    if (transfer.upload) {
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(transfer.upload->size()));
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, &Transfer::on_upload_read);
        curl_easy_setopt(handle, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, &Transfer::on_upload_seek);
        curl_easy_setopt(handle, CURLOPT_SEEKDATA, &transfer);
    } else if (request.body || request.method == "POST") {
        // libcurl does not copy these bytes, so the request must outlive the transfer. The size is
        // given separately so that a body with zero bytes in it is sent whole. A POST without a
        // body comes here too, because setting the fields is what makes libcurl send a POST.
        const char* data = request.body ? request.body->c_str() : "";
        const auto size = static_cast<curl_off_t>(request.body ? request.body->size() : 0);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, data);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, size);
    }
    // POST stays libcurl's own method, so that redirects treat it as browsers do; an upload is a
    // PUT unless the request names another method.
    if (request.method == "HEAD") {
        // Tells libcurl that no body follows the head; with only the method's name changed it
        // would wait for one.
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (transfer.upload ? request.method != "PUT"
                               : request.method != "GET" && request.method != "POST") {
        // Replaces only the method's name: a PATCH with a body is sent the way a POST is, under
        // its own name.
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    // libcurl sends a request again when a reused connection closes before any answer; only GET
    // and HEAD may be sent twice, every other request goes out once on a connection of its own.
    if (request.method != "GET" && request.method != "HEAD")
        curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);

    const CURLcode code = curl_easy_perform(handle);
    // Comes before the look at `code`: when on_body stops a 404's body, libcurl reports a write
    // error although the answer is complete enough to return.
    if (!transfer.read_error_body && transfer.final_head_complete && !is_success(transfer.reply.status)) {
        return std::move(transfer.reply);
    }
    if (code == CURLE_OK) return std::move(transfer.reply);

    // The transfer's own flags come before libcurl's code, which would say only that a callback
    // stopped it.
    if (transfer.upload_unreadable) {
        return std::unexpected(HttpError{HttpError::Kind::Request, "the body file could not be read"});
    }
    if (transfer.sink_error) {
        return std::unexpected(HttpError{HttpError::Kind::Body, file_error_text(*transfer.sink_error)});
    }

    // Either on_body counted past the limit or libcurl saw a larger declared length; both give the
    // same error.
    if (transfer.over_size_cap || code == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected(HttpError{
            HttpError::Kind::Body,
            fmt::format("the body is larger than the limit of {} bytes", options.max_body_bytes.value_or(0)),
            HttpError::Cause::TooLarge});
    }
    std::string message = describe(code, error_text.data());
    // Stays 0 when libcurl has no system error to give, and cause_of then reads a failed connect
    // as Unreachable.
    long system_error = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &system_error);
    const HttpError::Cause cause = cause_of(code, system_error);
    // Tested before the timeout, so a limit that runs out while the body arrives gives kind Body
    // with cause TimedOut; kind Timeout means that no final head had come.
    if (transfer.final_head_complete)
        return std::unexpected(HttpError{HttpError::Kind::Body, std::move(message), cause});
    if (code == CURLE_OPERATION_TIMEDOUT)
        return std::unexpected(HttpError{HttpError::Kind::Timeout, std::move(message), cause});
    return std::unexpected(HttpError{HttpError::Kind::Request, std::move(message), cause});
}

}  // namespace quirevane::common
