/*
 * Checks the path from a failed page download to the sentence a user reads, one table of rows per
 * test. Two entry points produce a PageFailure, status_failure from an HTTP status and
 * request_failure from an HttpError with the host, time limit and size limit of the request.
 * page_failure_error then turns the kind and its detail into the error that
 * display_converter_error shows. The wording is pinned in the first test, so the other two mostly
 * compare kind and detail; the tests share no state and run in any order.
 */
#include "engine/urls/page_failure.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace converter_core {
namespace {

using Kind = PageFailure::Kind;
using quirevane::common::HttpError;
using namespace std::chrono_literals;

// What the user reads for every kind of failure: the display form of the error the address gets.
TEST(PageFailure, EveryKindReadsAsWhatTheSiteDidOrWhatThePageIs) {
    struct Case {
        // The detail is the variable part of the sentence, and its form depends on the kind: a
        // time is a bare number to which the text adds the unit ("60" becomes "60 s"), while a
        // size brings its own unit ("32 MiB").
        PageFailure failure;
        std::string shown;
    };
    // UnknownHost stands here twice because its detail may be empty: with "news.example" the
    // sentence names the host, with "" it closes up to "the host name is unknown" and leaves no
    // gap. The prefix is part of the expected text too, so moving a kind from a network error to a
    // parse or processing error fails its row.
    const std::vector<Case> cases = {
        {{Kind::NoAnswerInTime, "60"}, "Network error: the site did not answer within 60 s"},
        {{Kind::PageNotInTime, "0.5"}, "Network error: the site did not send the whole page within 0.5 s"},
        {{Kind::UnknownHost, "news.example"}, "Network error: the host name news.example is unknown"},
        {{Kind::UnknownHost, ""}, "Network error: the host name is unknown"},
        {{Kind::UnknownProxy, ""},
         "Network error: the proxy server of the system's settings could not be reached"},
        {{Kind::ConnectionRefused, ""}, "Network error: the site refused the connection"},
        {{Kind::Unreachable, ""}, "Network error: the site could not be reached"},
        {{Kind::SecureConnection, ""}, "Network error: the site's secure connection could not be verified"},
        {{Kind::NotAWebAddress, ""}, "Network error: only http and https addresses can be fetched"},
        {{Kind::InvalidAddress, ""}, "Parse error: the address is not a valid web address"},
        {{Kind::TooManyRedirects, ""}, "Network error: the site redirected the address too many times"},
        {{Kind::ConnectionClosed, ""}, "Network error: the site closed the connection without answering"},
        {{Kind::NoSuchPage, "404 Not Found"}, "Network error: the site has no such page (404 Not Found)"},
        {{Kind::AccessRefused, "401 Unauthorized"},
         "Network error: the site refused access to the page (401 Unauthorized)"},
        {{Kind::TooManyRequests, "429 Too Many Requests"},
         "Network error: the site turned the request away for now; try again later (429 Too Many Requests)"},
        {{Kind::SiteError, "502 Bad Gateway"},
         "Network error: the site failed to serve the page; try again later (502 Bad Gateway)"},
        {{Kind::OtherStatus, "300 Multiple Choices"},
         "Network error: the site answered 300 Multiple Choices instead of the page"},
        {{Kind::PageCutOff, ""}, "Network error: the page broke off while it was downloaded"},
        {{Kind::PageTooLarge, "32 MiB"}, "Network error: the page is larger than 32 MiB"},
        {{Kind::NotAWebPage, "image/png"}, "Processing error: the address gives image/png, not a web page"},
        {{Kind::NoReadableArticle, ""}, "Processing error: the page has no readable article"},
        {{Kind::PageTooComplex, ""}, "Processing error: the page is too large to read as an article"},
        {{Kind::DownloadNotStarted, ""}, "Network error: the download could not be started"},
        {{Kind::Other, ""}, "Network error: the page could not be fetched"},
    };
    for (const auto& [failure, shown] : cases) {
        // The row has no label of its own; on a mismatch the printed expected sentence tells which
        // one failed, and the loop goes on to the rest.
        EXPECT_EQ(display_converter_error(page_failure_error(failure)), shown);
    }
}

// The detail is the code with its reason phrase, or the code alone where none is known, as for 599
// and 199.
TEST(PageFailure, AnAnswerOutsideTwoHundredIsJudgedByItsStatus) {
    struct Case {
        long status;
        Kind kind;
        std::string detail;
    };
    // Single codes are matched before the general outcome: 404 and 410 mean a missing page, while
    // 400, in the same hundred, falls through to OtherStatus. 500 and 599 are the two ends of the
    // range that counts as the site's error, and 199 lies just below the successful answers.
    const std::vector<Case> cases = {
        {404, Kind::NoSuchPage, "404 Not Found"},
        {410, Kind::NoSuchPage, "410 Gone"},
        {401, Kind::AccessRefused, "401 Unauthorized"},
        {403, Kind::AccessRefused, "403 Forbidden"},
        {407, Kind::AccessRefused, "407 Proxy Authentication Required"},
        {451, Kind::AccessRefused, "451 Unavailable For Legal Reasons"},
        {429, Kind::TooManyRequests, "429 Too Many Requests"},
        {500, Kind::SiteError, "500 Internal Server Error"},
        {599, Kind::SiteError, "599"},
        {304, Kind::OtherStatus, "304 Not Modified"},
        {400, Kind::OtherStatus, "400 Bad Request"},
        {199, Kind::OtherStatus, "199"},
    };
    for (const auto& test : cases) {
        const PageFailure failure = status_failure(test.status);
        EXPECT_EQ(failure.kind, test.kind) << test.status;
        EXPECT_EQ(failure.detail, test.detail) << test.status;
    }
}

// The cause alone does not decide the kind; the stage at which the request failed,
// HttpError::Kind, counts as well.
TEST(PageFailure, ARequestWithoutAWholeAnswerIsJudgedByItsCause) {
    using Cause = HttpError::Cause;
    struct Case {
        HttpError error;
        Kind kind;
        std::string detail;
    };
    // TimedOut gives NoAnswerInTime at the Timeout stage but PageNotInTime once the body was under
    // way. ConnectionClosed likewise splits into ConnectionClosed and PageCutOff, and Other in the
    // body is still a page cut off, not an unknown failure.
    const std::vector<Case> cases = {
        {{HttpError::Kind::Timeout, "Operation timed out", Cause::TimedOut}, Kind::NoAnswerInTime, "1.5"},
        {{HttpError::Kind::Body, "Operation timed out", Cause::TimedOut}, Kind::PageNotInTime, "1.5"},
        {{HttpError::Kind::Body, "the body is larger", Cause::TooLarge}, Kind::PageTooLarge, "2 MiB"},
        {{HttpError::Kind::Body, "Recv failure", Cause::ConnectionClosed}, Kind::PageCutOff, ""},
        {{HttpError::Kind::Body, "Transferred a partial file", Cause::Other}, Kind::PageCutOff, ""},
        {{HttpError::Kind::Request, "Could not resolve host", Cause::UnknownHost},
         Kind::UnknownHost,
         "site.example"},
        {{HttpError::Kind::Request, "Could not resolve proxy", Cause::UnknownProxy}, Kind::UnknownProxy, ""},
        {{HttpError::Kind::Request, "Connection refused", Cause::ConnectionRefused},
         Kind::ConnectionRefused,
         ""},
        {{HttpError::Kind::Request, "No route to host", Cause::Unreachable}, Kind::Unreachable, ""},
        {{HttpError::Kind::Request, "SSL certificate problem", Cause::SecureConnection},
         Kind::SecureConnection,
         ""},
        {{HttpError::Kind::Request, "Protocol not supported", Cause::RefusedScheme},
         Kind::NotAWebAddress,
         ""},
        {{HttpError::Kind::Request, "URL using bad format", Cause::MalformedAddress},
         Kind::InvalidAddress,
         ""},
        {{HttpError::Kind::Request, "Maximum redirects followed", Cause::TooManyRedirects},
         Kind::TooManyRedirects,
         ""},
        {{HttpError::Kind::Request, "Empty reply from server", Cause::ConnectionClosed},
         Kind::ConnectionClosed,
         ""},
        {{HttpError::Kind::Request, "the request could not be created", Cause::Other}, Kind::Other, ""},
    };
    for (const auto& test : cases) {
        // The same limits go in for each row, yet only the kinds that speak of them carry them:
        // 1500 ms becomes "1.5" and 2 * 1024 * 1024 bytes become "2 MiB".
        const PageFailure failure = request_failure(test.error, "site.example", 1500ms, 2 * 1024 * 1024);
        EXPECT_EQ(failure.kind, test.kind) << test.error.message;
        EXPECT_EQ(failure.detail, test.detail) << test.error.message;
        // The transfer's own message must not reach the user's text. The search is for the exact
        // message, so a new row needs a non-empty one: an empty string is found at position 0 and
        // would fail here.
        EXPECT_EQ(page_failure_text(failure).find(test.error.message), std::string::npos)
            << test.error.message;
    }
}

}  // namespace
}  // namespace converter_core
