#pragma once

#include <string>

namespace quirevane::test_support {

// The bytes of an update package as scripts/package makes it: a ZIP archive holding the
// executable "quirevane" (here a shell script that prints `version`), "quirevane.desktop" and
// "quirevane.png".
std::string make_update_package(const std::string& version);

}  // namespace quirevane::test_support
