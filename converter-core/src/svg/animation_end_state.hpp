#pragma once

// The still a reader shows once a picture's animations have run, which the sanitiser keeps in
// place of the animations it removes: where a CSS animation fills forwards (animation-fill-mode
// forwards or both) or a SMIL animation freezes (fill="freeze", or a <set> that lasts), the values
// of its last keyframe (the keyframe it ends on, by its direction and count) or its last value
// become the element's own. Animations that never end (an infinite count, an indefinite begin or
// duration) and those that do not fill leave the element's own values as they are.

#include <libxml/tree.h>

#include <string_view>

namespace converter_core {

// Whether the picture's text may hold an animation at all (a cheap look, so that pictures
// without any cost nothing more).
bool may_hold_animations(std::string_view svg_text);

// Gives the elements of the picture below `root` the end state of their CSS animations: each
// rule or style attribute that runs one gets the declarations of its end keyframe after its own
// (over the picture's other declarations, as an animation's values are).
void keep_css_animation_end_states(xmlNode* root);

// Gives the targets of the picture's SMIL animations the values they freeze at: the attribute,
// or for a property the declaration in the target's style attribute, that readers show at the
// end; a transform animation sets (or, additive, extends) the transform.
void keep_smil_end_states(xmlNode* root);

}  // namespace converter_core
