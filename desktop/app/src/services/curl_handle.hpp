#pragma once

#include <curl/curl.h>

#include <memory>

namespace quirevane::services {

// Owners of libcurl's C handles.
struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

struct CurlListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListCleanup>;

// libcurl's process-wide set-up, done once whatever the number of callers and threads.
CURLcode ensure_curl_initialised();

}  // namespace quirevane::services
