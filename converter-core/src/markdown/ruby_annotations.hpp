#pragma once

// Ruby annotations in the shape a book's XHTML allows, so that the HTML-to-Markdown converter can
// keep <ruby>, <rt> and <rp> as they are.

#include "engine/dom/dom.hpp"

namespace converter_core {

// Below `root`: inside each <ruby>, base text is followed by its readings (<rt>), and an <rp>
// stands only beside a reading; base text after the last reading moves out behind the <ruby>.
// <rb> and <rtc> give their content to the <ruby>, each <rb> base first taking the reading that a
// browser pairs with it (the n-th of the readings after a run of bases). A <ruby> without a
// reading, and an <rt> or <rp> outside a <ruby>, keep only their content. No text is lost but the
// parentheses of an <rp> that stands beside no reading.
void shape_ruby_annotations(dom::Node& root);

}  // namespace converter_core
