#pragma once

// SVG pictures made safe to pack into a book: nothing that runs and nothing that reaches outside
// the picture.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace converter_core {

// How many elements the <use> elements of one picture may instantiate, through all their chains.
// Real icons, sprites and charts instantiate at most thousands; a chain of symbols that each use
// the one before twice doubles with every step, and a reader drawing it hangs.
inline constexpr std::size_t max_svg_use_instances = 20'000;

// The picture parsed as XML and written back as a standalone UTF-8 SVG document without scripts,
// event handlers, animations (the picture keeps the still readers show once they have run: the end
// state of those that fill forwards, else the still it starts from, which the drawing engine draws),
// what the engine does not paint as readers do (svg/drawn_names.hpp), comments, processing
// instructions or a DOCTYPE, and without elements of other namespaces than SVG (each leaves the
// elements it holds in its place) but the XHTML a <foreignObject> holds, sanitised as a chapter's
// (svg/foreign_objects.hpp); elements whose conditions never hold go, and a <switch> keeps the
// branches readers pick (svg/conditional_branches.hpp). References other than to fragments of the
// picture itself (or, on an <image>, an embedded PNG, JPEG or GIF within the pixel bound of stored
// pictures) go; a <style> keeps only its text, the style sheet a reader reads. Nothing of a DOCTYPE
// is kept and no entity is ever expanded or loaded: a picture that refers to an entity other than
// the five of XML is refused, or keeps its text without the reference when the DOCTYPE names an
// outside part. Blanks before the first markup are passed over. Refused, with the reason, when the
// text is not a well-formed XML document whose root is an SVG <svg>, or when its <use> elements
// instantiate more than max_svg_use_instances elements or show themselves again through a cycle.
// What is kept then conforms to the SVG schema epubcheck applies (svg/schema_validity.hpp,
// svg/unique_ids.hpp).
std::expected<std::string, std::string> sanitised_svg(std::string_view svg_text);

}  // namespace converter_core
