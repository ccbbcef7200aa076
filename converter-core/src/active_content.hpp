#pragma once

#include <string>
#include <string_view>

namespace converter_core {

// Takes what could run out of an HTML text: script elements with their content, event-handler
// attributes (on...) and href/src/action values that use the javascript: scheme. Tags without
// any of these stay exactly as written.
std::string remove_active_content(std::string_view html);

}  // namespace converter_core
