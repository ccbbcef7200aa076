#pragma once

// Owners of libcurl's C handles and its process-wide set-up.

#include <curl/curl.h>

#include <memory>

namespace quirevane::common {

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

struct CurlShareCleanup {
    void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};
using CurlShare = std::unique_ptr<CURLSH, CurlShareCleanup>;

struct CurlListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListCleanup>;

// libcurl's process-wide set-up, done once whatever the number of callers and threads; every
// call gives the result of that one set-up.
CURLcode initialise_curl();

}  // namespace quirevane::common
