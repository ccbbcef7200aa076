#pragma once

#include <map>
#include <string>

// Forward declarations of the server library's types that handlers receive, so that a test
// includes the library only where it uses them.
namespace httplib {
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace quirevane::test_support {

// Header names compare without regard to ASCII letter case, as HTTP has them.
struct CaseInsensitiveLess {
    bool operator()(const std::string& left, const std::string& right) const;
};

// The headers of a request a fake received, or of a reply it sends.
using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;

}  // namespace quirevane::test_support
