/*
 * Shares one compiled pattern for finding img tags.
 */
#include "engine/pictures/image_tag_pattern.hpp"

#include <re2/re2.h>

namespace converter_core {

const re2::RE2& image_tag_with_source() {
    // Built once, on first call; an empty address never matches.
    static const RE2 pattern("(<img[^>]+src=[\"'])([^\"']+)([\"'][^>]*>)");
    return pattern;
}

}  // namespace converter_core
