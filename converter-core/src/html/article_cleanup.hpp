#pragma once

// Rewrites of a readable article's HTML before it becomes a chapter.

#include <string>
#include <string_view>

namespace converter_core {

// Renumbers h0..h9 tags by the ascending order of the levels present: 3, 4, 5, then 6.
std::string relevel_headings(std::string_view html);

// Removes the readable-article wrappers (main tags, the page id), source sets and empty named
// anchors, and turns "&amp;" into "&" inside img src values.
std::string clean_readability_html(std::string_view html);

}  // namespace converter_core
