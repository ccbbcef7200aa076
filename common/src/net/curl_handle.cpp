/*
 * Runs curl_global_init at most once per process and keeps its result for later callers.
 */
#include "common/net/curl_handle.hpp"

#include <mutex>

namespace quirevane::common {

CURLcode initialise_curl() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

}  // namespace quirevane::common
