/*
 * Sorts failed fetches into kinds and puts them into words. status_failure and request_failure
 * choose the kind and format its detail, page_failure_text sets that detail into a sentence, and
 * page_failure_error wraps the sentence in a network, processing or parse error. The kinds about a
 * page's content are made by neither of the two classifiers; callers build those themselves, with
 * a detail that fits the sentence.
 */
#include "engine/urls/page_failure.hpp"

#include <fmt/format.h>

#include "common/net/reason_phrase.hpp"

namespace converter_core {
namespace {

using Kind = PageFailure::Kind;
using quirevane::common::HttpError;

// "404 Not Found"; a code without a standard phrase stands alone.
std::string status_text(long status) {
    // A phrase that begins with '<' is taken as the mark of a code without a standard phrase, so
    // this test depends on how reason_phrase words that case.
    const std::string_view phrase = quirevane::common::reason_phrase(status);
    return phrase.starts_with('<') ? std::to_string(status) : fmt::format("{} {}", status, phrase);
}

// "60", "0.2": the limit in seconds as a reader writes it.
std::string seconds_text(std::chrono::milliseconds limit) {
    // The division is done in double, as whole numbers would cut 200 ms to 0. The g format drops
    // trailing zeros: 60000 gives "60", 1500 gives "1.5".
    return fmt::format("{:g}", static_cast<double>(limit.count()) / 1000.0);
}

// Picks the largest unit that divides the size evenly, so the text is exact: 10485760 gives "10
// MiB", 2048 gives "2 KiB" and 1536 stays "1536 bytes". Zero divides evenly by everything and is
// excluded, which makes it "0 bytes".
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kib = 1024;
    if (bytes != 0 && bytes % (kib * kib) == 0) return fmt::format("{} MiB", bytes / (kib * kib));
    if (bytes != 0 && bytes % kib == 0) return fmt::format("{} KiB", bytes / kib);
    return fmt::format("{} bytes", bytes);
}

}  // namespace

std::string page_failure_text(const PageFailure& failure) {
    const std::string& detail = failure.detail;
    // The switch has no default, so a compiler can warn when a new kind lacks its words. The
    // return after it serves Kind::Other.
    switch (failure.kind) {
        case Kind::NoAnswerInTime:
            return fmt::format("the site did not answer within {} s", detail);
        case Kind::PageNotInTime:
            return fmt::format("the site did not send the whole page within {} s", detail);
        case Kind::UnknownHost:
            return detail.empty() ? "the host name is unknown"
                                  : fmt::format("the host name {} is unknown", detail);
        case Kind::UnknownProxy:
            return "the proxy server of the system's settings could not be reached";
        case Kind::ConnectionRefused:
            return "the site refused the connection";
        case Kind::Unreachable:
            return "the site could not be reached";
        case Kind::SecureConnection:
            return "the site's secure connection could not be verified";
        case Kind::NotAWebAddress:
            return "only http and https addresses can be fetched";
        case Kind::InvalidAddress:
            return "the address is not a valid web address";
        case Kind::TooManyRedirects:
            return "the site redirected the address too many times";
        case Kind::ConnectionClosed:
            return "the site closed the connection without answering";
        case Kind::NoSuchPage:
            return fmt::format("the site has no such page ({})", detail);
        case Kind::AccessRefused:
            return fmt::format("the site refused access to the page ({})", detail);
        case Kind::TooManyRequests:
            return fmt::format("the site turned the request away for now; try again later ({})", detail);
        case Kind::SiteError:
            return fmt::format("the site failed to serve the page; try again later ({})", detail);
        case Kind::OtherStatus:
            return fmt::format("the site answered {} instead of the page", detail);
        case Kind::PageCutOff:
            return "the page broke off while it was downloaded";
        case Kind::PageTooLarge:
            return fmt::format("the page is larger than {}", detail);
        case Kind::NotAWebPage:
            return fmt::format("the address gives {}, not a web page", detail);
        case Kind::NoReadableArticle:
            return "the page has no readable article";
        case Kind::PageTooComplex:
            return "the page is too large to read as an article";
        case Kind::DownloadNotStarted:
            return "the download could not be started";
        case Kind::Other:
            break;
    }
    return "the page could not be fetched";
}

ConverterError page_failure_error(const PageFailure& failure) {
    std::string text = page_failure_text(failure);
    switch (failure.kind) {
        case Kind::NotAWebPage:
        case Kind::NoReadableArticle:
        case Kind::PageTooComplex:
            return processing_error(std::move(text));
        case Kind::InvalidAddress:
            return parse_error(std::move(text));
        // Takes every kind not named above, NotAWebAddress included, so a new kind becomes a
        // network error unless it gets its own case.
        default:
            return network_error(std::move(text));
    }
}

// Expects a status outside 200 to 299; a 200 passed here would come out as OtherStatus. For
// example 503 gives SiteError with "503 Service Unavailable", while 418 matches no test and gives
// OtherStatus.
PageFailure status_failure(long status) {
    std::string detail = status_text(status);
    if (status == 404 || status == 410) return {Kind::NoSuchPage, std::move(detail)};
    if (status == 401 || status == 403 || status == 407 || status == 451)
        return {Kind::AccessRefused, std::move(detail)};
    if (status == 429) return {Kind::TooManyRequests, std::move(detail)};
    if (status >= 500 && status <= 599) return {Kind::SiteError, std::move(detail)};
    return {Kind::OtherStatus, std::move(detail)};
}

PageFailure request_failure(const HttpError& error, std::string_view host, std::chrono::milliseconds timeout,
                            std::uint64_t max_page_bytes) {
    using Cause = HttpError::Cause;
    // Tested before the kind, since an error of kind Body with this cause would otherwise be
    // reported as a page that broke off.
    if (error.cause == Cause::TooLarge) return {Kind::PageTooLarge, size_text(max_page_bytes)};
    // The answer had begun here, so running out of time means an incomplete page and not a silent
    // site. Any other cause counts as a page cut off.
    if (error.kind == HttpError::Kind::Body)
        return error.cause == Cause::TimedOut ? PageFailure{Kind::PageNotInTime, seconds_text(timeout)}
                                              : PageFailure{Kind::PageCutOff, {}};
    // A timeout may be marked by the kind or by the cause, and either one is enough.
    if (error.kind == HttpError::Kind::Timeout || error.cause == Cause::TimedOut)
        return {Kind::NoAnswerInTime, seconds_text(timeout)};
    switch (error.cause) {
        case Cause::UnknownHost:
            return {Kind::UnknownHost, std::string(host)};
        case Cause::UnknownProxy:
            return {Kind::UnknownProxy, {}};
        case Cause::ConnectionRefused:
            return {Kind::ConnectionRefused, {}};
        case Cause::Unreachable:
            return {Kind::Unreachable, {}};
        case Cause::SecureConnection:
            return {Kind::SecureConnection, {}};
        case Cause::RefusedScheme:
            return {Kind::NotAWebAddress, {}};
        case Cause::MalformedAddress:
            return {Kind::InvalidAddress, {}};
        case Cause::TooManyRedirects:
            return {Kind::TooManyRedirects, {}};
        case Cause::ConnectionClosed:
            return {Kind::ConnectionClosed, {}};
        // TimedOut and TooLarge have already returned above. They are listed to keep the switch
        // complete without a default.
        case Cause::Other:
        case Cause::TimedOut:
        case Cause::TooLarge:
            break;
    }
    return {Kind::Other, {}};
}

}  // namespace converter_core
