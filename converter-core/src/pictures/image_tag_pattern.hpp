#pragma once

namespace re2 {
class RE2;
}

namespace converter_core {

// An <img …> tag with a quoted src attribute, as the extracted and rendered HTML holds them:
// group 1 is the tag up to the address, group 2 the address, group 3 the rest of the tag.
const re2::RE2& image_tag_with_source();

}  // namespace converter_core
