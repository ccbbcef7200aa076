#pragma once

#include <string>

namespace quirevane::auth {

// The description of OpenSSL's oldest queued error, the queue then emptied; "unknown error" when
// nothing was queued.
std::string take_openssl_error();

}  // namespace quirevane::auth
