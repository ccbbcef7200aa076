/*
 * Searches the accessibility tree depth first from the desktop down and stops at the first focused
 * text field that has a file chooser above it. Each call walks the tree afresh, so a caller can
 * poll it while a dialog opens or its text changes. Failures are not reported as such: they end as
 * no value or as empty text.
 */
#include "chooser_location.hpp"

#include <atspi/atspi.h>

#include <memory>

namespace quirevane::e2e_tests {

namespace {

// The AT-SPI getters used here hand their caller a reference, which this deleter gives back. A
// unique_ptr does not call its deleter for null, so a failed getter needs no extra check.
struct ObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
using Accessible = std::unique_ptr<AtspiAccessible, ObjectUnref>;

// Accessibility trees can be cyclic when a toolkit misbehaves; no chooser is this deep.
constexpr int kDeepestLevel = 40;

Accessible child_at(AtspiAccessible* parent, int index) {
    return Accessible(atspi_accessible_get_child_at_index(parent, index, nullptr));
}

bool has_state(AtspiAccessible* node, AtspiStateType state) {
    std::unique_ptr<AtspiStateSet, ObjectUnref> states(atspi_accessible_get_state_set(node));
    return states && atspi_state_set_contains(states.get(), state);
}

std::string text_of(AtspiAccessible* node) {
    std::unique_ptr<AtspiText, ObjectUnref> text(atspi_accessible_get_text_iface(node));
    if (!text) return {};
    // The range from 0 to -1 asks for the whole text. The result is copied because the buffer
    // belongs to the caller and is freed next.
    gchar* characters = atspi_text_get_text(text.get(), 0, -1, nullptr);
    std::string copy = characters ? characters : "";
    g_free(characters);
    return copy;
}

// Walks `node`'s subtree; `inside_chooser` says whether a file chooser is above it.
std::optional<std::string> focused_entry_text(AtspiAccessible* node, bool inside_chooser, int level) {
    // The desktop is level 0, so levels 0 to 40 are looked at and anything deeper is skipped.
    if (level > kDeepestLevel) return std::nullopt;
    const AtspiRole role = atspi_accessible_get_role(node, nullptr);
    inside_chooser = inside_chooser || role == ATSPI_ROLE_FILE_CHOOSER;
    if (inside_chooser && role == ATSPI_ROLE_TEXT && has_state(node, ATSPI_STATE_FOCUSED))
        return text_of(node);
    // A count of zero or less runs the loop no times, so such a node is treated as a leaf.
    const int children = atspi_accessible_get_child_count(node, nullptr);
    for (int index = 0; index < children; ++index)
        if (Accessible child = child_at(node, index))
            if (auto found = focused_entry_text(child.get(), inside_chooser, level + 1)) return found;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> chooser_location_text() {
    // 0: connected now, 1: connected before.
    static const bool connected = atspi_init() <= 1;
    // The static keeps the first outcome for the life of the process, so after a failed connection
    // later calls return nothing without trying again.
    if (!connected) return std::nullopt;
    Accessible desktop(atspi_get_desktop(0));
    if (!desktop) return std::nullopt;
    return focused_entry_text(desktop.get(), false, 0);
}

}  // namespace quirevane::e2e_tests
