#pragma once

// Writing a tree back out as text.
//
// HTML: the HTML5 serialisation (void elements without end tags, raw text in <script> and <style>,
// "&", "<", ">" and U+00A0 escaped in text, "&", '"', "<", ">" and U+00A0 in attribute values),
// with one more line feed after the start tag of a <pre>, <listing> or <textarea> whose text
// starts with one, which the parser drops again.
//
// XHTML: well-formed XML that an EPUB reading system accepts: every element closed ("<br />", "<circle/>"),
// "&", "<", ">" escaped in text and "&", "<", ">", '"' in attribute values, characters that XML
// forbids dropped, attributes whose names XML cannot hold dropped, elements whose names XML cannot
// hold replaced by their children, comments made safe, and the SVG and MathML namespaces
// declared on their outermost elements. No doctype is written.

#include <string>

#include "engine/dom/dom.hpp"

namespace converter_core::dom {

// The node itself and everything below it.
std::string to_html(const Node& node);
// Only the node's children.
std::string inner_html(const Node& node);

std::string to_xhtml(const Node& node);
std::string inner_xhtml(const Node& node);

}  // namespace converter_core::dom
