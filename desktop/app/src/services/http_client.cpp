/*
 * Sends one HTTP request through libcurl and returns the status, headers and body, or an error
 * text. HttpClient::send initialises the library once per process, creates a fresh handle, builds
 * the URL and header list, sets the options and blocks until the transfer ends. Meanwhile libcurl
 * calls on_body and on_header, which fill the Transfer on the caller's stack. The reply's own
 * methods then look up headers and decode the body by its declared charset.
 */
#include "services/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "services/curl_handle.hpp"
#include "services/text_decoding.hpp"

namespace quirevane::services {

namespace {

// A long because curl_easy_setopt is variadic and reads this option as one. A longer chain of
// redirects fails the transfer.
constexpr long kMaxRedirects = 10;

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // The unsigned parameters matter: std::tolower is undefined for negative char values, which
    // bytes above 127 can be.
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Returns a view into the caller's text, so it lives no longer than that text. Blank input gives
// an empty view.
std::string_view trim_line(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

struct Transfer {
    HttpReply reply;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->reply.body.append(data, size * count);
    // libcurl aborts the transfer when the callback reports a different number of bytes than it
    // was given.
    return size * count;
}

// Keeps only the headers of the last reply: a status line starts a new block.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& headers = static_cast<Transfer*>(user)->reply.headers;
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        // Only the first colon splits the line, so "Date: 10:20" keeps the value "10:20". The
        // blank line that ends the headers has no colon and is passed over.
        headers.push_back(
            {std::string(trim_line(line.substr(0, colon))), std::string(trim_line(line.substr(colon + 1)))});
    }
    return size * count;
}

long timeout_milliseconds(std::chrono::nanoseconds timeout) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    // Rounds up and stays at 1 or more, because libcurl takes 0 as no time limit: 400 microseconds
    // become 1 ms, 1.2 ms become 2.
    return static_cast<long>(std::max<decltype(ms)>(ms, 1));
}

// libcurl's detailed text of the failure when it gave one, else the text of its code.
std::string describe(CURLcode code, const char* detail) {
    const std::string_view detailed = trim_line(detail);
    return detailed.empty() ? std::string(curl_easy_strerror(code)) : std::string(detailed);
}

}  // namespace

CURLcode ensure_curl_initialised() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    // Callers racing for the first use wait here until it is done. The result is kept, so a failed
    // initialisation is reported to later callers and not tried again.
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

std::string HttpReply::header(std::string_view name) const {
    // Takes the first header of that name. A missing header and one with an empty value both give
    // an empty string.
    const auto found = std::ranges::find_if(
        headers, [&](const HttpHeader& header) { return equal_ignoring_case(header.name, name); });
    return found == headers.end() ? std::string{} : found->value;
}

std::string HttpReply::body_text() const {
    return decode_to_utf8(body, charset_of(header("Content-Type")));
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto encode = [](std::string& out, std::string_view text) {
        // Works byte by byte; as unsigned values the two halves of a byte index kHex within 0 to
        // 15. "a b&é" in UTF-8 becomes "a+b%26%C3%A9".
        for (const unsigned char c : text) {
            if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
            }
        }
    };
    std::string encoded;
    for (const auto& [name, value] : pairs) {
        // A pair always adds at least "=", so the text is empty only before the first pair.
        if (!encoded.empty()) encoded += '&';
        encode(encoded, name);
        encoded += '=';
        encode(encoded, value);
    }
    return encoded;
}

std::expected<HttpReply, std::string> HttpClient::send(const HttpRequest& request) const {
    if (const CURLcode code = ensure_curl_initialised(); code != CURLE_OK) {
        return std::unexpected(curl_easy_strerror(code));
    }
    CurlEasy easy(curl_easy_init());
    if (!easy) return std::unexpected(std::string("could not create a transfer handle"));
    CURL* handle = easy.get();

    std::string url = request.url;
    if (!request.query.empty()) {
        // A URL that already has a query is extended: "/a?x=1" with y=2 becomes "/a?x=1&y=2".
        url += url.find('?') == std::string::npos ? '?' : '&';
        url += form_encode(request.query);
    }

    CurlList headers;
    const auto add_header = [&](const std::string& line) {
        // On failure the append returns null and leaves the old list intact, still owned by
        // headers. On success the result contains the old entries, so the old pointer is released
        // first; resetting directly would free them.
        curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
        if (extended) {
            (void)headers.release();
            headers.reset(extended);
        }
        return extended != nullptr;
    };
    for (const auto& header : request.headers) {
        if (!add_header(header.name + ": " + header.value))
            return std::unexpected(std::string("out of memory"));
    }
    // No "Expect: 100-continue" round trip before a body.
    if (!add_header("Expect:")) return std::unexpected(std::string("out of memory"));

    Transfer transfer;
    char error_detail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_milliseconds(timeout_));
    // Keeps libcurl from using signals for its time-outs, which is needed when several threads run
    // transfers.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_detail);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    // A POST without a body gets an explicit empty one, since libcurl would otherwise try to read
    // the data from its input callback.
    if (request.body || request.method == "POST") {
        const char* data = request.body ? request.body->c_str() : "";
        const auto size = static_cast<curl_off_t>(request.body ? request.body->size() : 0);
        // libcurl keeps only the pointer, so the request must stay unchanged until the transfer
        // ends. The explicit size lets a body contain zero bytes.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, data);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, size);
    }
    // POST stays libcurl's own method, so that redirects treat it as browsers do.
    if (request.method == "HEAD") {
        // Without this libcurl would wait for a body that a HEAD reply does not carry.
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" && request.method != "POST") {
        // Replaces only the method word, so a PUT with a body still sends the data set above.
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    // Only transfer failures end here. A reply such as 404 is a success to libcurl, so callers
    // must check the status.
    if (const CURLcode code = curl_easy_perform(handle); code != CURLE_OK) {
        return std::unexpected(describe(code, error_detail));
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.reply.status);
    // The move is spelled out because a member of a local variable is not moved implicitly on
    // return.
    return std::move(transfer.reply);
}

}  // namespace quirevane::services
