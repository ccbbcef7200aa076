#pragma once

// Why one address of a URL list did not become a chapter, and the words the user reads for it:
// what the site did or what the page is, in terms the user can act on. The HTTP library's own
// text never reaches these words; the fetch logs it.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/net/http_client.hpp"
#include "engine/converter_error.hpp"

namespace converter_core {

struct PageFailure {
    enum class Kind : std::uint8_t {
        NoAnswerInTime,     // detail: the time limit in seconds
        PageNotInTime,      // the answer began, the whole page did not come in time; detail: seconds
        UnknownHost,        // detail: the host name
        UnknownProxy,       // the proxy of the system's settings could not be reached
        ConnectionRefused,  // nothing listens at the site's port
        Unreachable,        // no connection could be made for another reason
        SecureConnection,   // TLS failed: handshake, certificate or host name
        NotAWebAddress,     // a scheme other than http or https, also a redirect's target
        InvalidAddress,     // the address cannot be read as one
        TooManyRedirects,
        ConnectionClosed,    // the site closed the connection before it answered
        NoSuchPage,          // 404 or 410; detail: the status and its reason phrase
        AccessRefused,       // 401, 403, 407 or 451; detail: as above
        TooManyRequests,     // 429; detail: as above
        SiteError,           // 500 to 599; detail: as above
        OtherStatus,         // any other answer outside 200 to 299; detail: as above
        PageCutOff,          // the page's body broke off while it came
        PageTooLarge,        // detail: the size limit
        NotAWebPage,         // detail: the media type the address gave
        NoReadableArticle,   // the extractor found no article in the page
        PageTooComplex,      // the page is beyond what the extractor takes
        DownloadNotStarted,  // the program could not set up the download
        Other,               // any other failure of the request
    };
    Kind kind;
    std::string detail;
};

// The failure in words, in lower case as a display form's detail: "the site refused the connection".
std::string page_failure_text(const PageFailure& failure);

// The engine's error of a failure, with page_failure_text as its detail: Network for what the
// site or the connection did, Processing for what the page holds, Parse for an address that
// cannot be read.
ConverterError page_failure_error(const PageFailure& failure);

// An answer with a status outside 200 to 299.
PageFailure status_failure(long status);

// A request that got no whole answer. `host` names the site; `timeout` and `max_page_bytes` are
// the limits the request had.
PageFailure request_failure(const quirevane::common::HttpError& error, std::string_view host,
                            std::chrono::milliseconds timeout, std::uint64_t max_page_bytes);

}  // namespace converter_core
