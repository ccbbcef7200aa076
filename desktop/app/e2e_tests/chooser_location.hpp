#pragma once

#include <optional>
#include <string>

namespace quirevane::e2e_tests {

// The text of the location entry of an open file chooser, read from the accessibility tree the
// program's toolkit publishes on the session's accessibility bus: the focused text field inside
// the first file chooser any application shows. Nothing while no chooser shows a focused entry.
std::optional<std::string> chooser_location_text();

}  // namespace quirevane::e2e_tests
