#pragma once

// The ids of a cleaned SVG picture and the references to them, made valid as epubcheck reads
// them.

#include <libxml/tree.h>

namespace converter_core {

// Every id becomes a valid XML name without a colon and unique in the picture: the first element
// of an id keeps it (readers find it by its id), a later one gets a new one, and an id that is
// not a valid name is written anew with every reference to it following (href and xlink:href
// fragments, url(#...) in attributes and style sheets, the ARIA attributes that name ids, a style
// sheet's #id selectors). Then a link to a fragment the picture does not hold goes: a <use> that
// shows nothing goes with it, and an <a> left without a link becomes the group it draws as. A
// link that stays gets a title where it has none (its label, its words or its address).
void make_ids_unique_and_valid(xmlNode* root);

}  // namespace converter_core
