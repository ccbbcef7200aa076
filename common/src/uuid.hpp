#pragma once

#include <string>

namespace quirevane::common {

// A random (version 4) UUID in its 36-character hyphenated lowercase form.
std::string random_uuid();

}  // namespace quirevane::common
