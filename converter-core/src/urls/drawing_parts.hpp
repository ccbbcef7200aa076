#pragma once

// Inline drawings that draw with parts kept elsewhere on the page: icons whose <use> refers to a
// <symbol> of a separate, often hidden, sprite sheet. The parts are copied out of the page before
// the article is extracted (which drops what it does not keep), and into each drawing that uses
// them, so that the drawing's picture holds everything it refers to.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/dom/dom.hpp"

namespace converter_core {

// Copies of the SVG elements with an id that the page's <use> elements refer to, by id, with the
// number of nodes each copy holds.
struct DrawingPart {
    const dom::Node* copy = nullptr;
    std::size_t nodes = 0;
};
struct DrawingParts {
    dom::Document copies;
    std::unordered_map<std::string, DrawingPart> by_id;
};

// How many nodes may be copied into the drawings of one chapter: far more than the icons of any
// page use, so that a few huge parts used by many drawings cannot make the chapter explode.
inline constexpr std::size_t drawing_part_nodes_per_chapter = 100'000;

// The parts the <use> elements below `page` refer to ("#id" in href, else in xlink:href), the
// first element of each id; nothing is copied from a page without such references.
DrawingParts referenced_drawing_parts(const dom::Node& page);

// Copies into `drawing` (in a <defs> of its own) each part its <use> elements refer to that it
// does not hold itself, with the parts those refer to in turn, while their nodes fit in
// `node_budget` (which they are taken from); a <use> whose part is nowhere, or does not fit, goes.
// Returns the ids of the parts that did not fit, each once, in the order they were met.
std::vector<std::string> complete_drawing(dom::Document& document, dom::Node& drawing,
                                          const DrawingParts& parts, std::size_t& node_budget);

// Takes out of the drawing the HTML elements a page's script left in it (a <span> in place of a
// link, a <div>), with their text, and leaves the elements they hold in their place, since a
// drawing holds only SVG. An element is HTML when it was parsed as HTML, or when it has the name
// of one that a browser's parser never keeps inside a drawing; what a <foreignObject> holds is
// left to the sanitiser, which drops it whole.
void keep_only_svg(dom::Node& drawing);

// Gives a drawing that has neither a width nor a height attribute the size the page drew it at,
// since a reader draws a picture without one at 300 by 150: the width and height of its first
// drawn <use>, else of its inline style, else of its own viewBox, else of the viewBox of the part
// that <use> shows. Only positive lengths in absolute or font units are taken; a drawing none of
// these sizes stays as it is. An icon drawn through <use> takes a width or height relative to its
// container for none, gives a lone dimension the other by the proportions of its own viewBox,
// else of the used part's (square without either), and with nothing to size it by is 1em square.
void size_drawing(dom::Node& drawing);

// Whether the drawing shows anything: not sized zero by its width or height (attribute or inline
// style), and a shape, text or picture drawn outside its definitions, directly or through <use>.
bool draws_something(const dom::Node& drawing);

}  // namespace converter_core
