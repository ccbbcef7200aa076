#pragma once

// The geometry of an SVG shape as much as a drawing's cost needs it: how many points a reader
// flattens it into, how long its outline is and how far it extends.

#include <string_view>

namespace converter_core {

struct ShapeMeasure {
    // Points the reader strokes or fills: a line adds one, a curve or an arc the points it is
    // flattened into (counted as a few each).
    double points = 0;
    // Corners a stroke joins or a marker stands on: every vertex of the outline.
    double vertices = 0;
    // The outline's length in user units (a curve by its control polygon, an arc by its ellipse).
    double length = 0;
    // The extent of its points, control points and arcs' ellipses, in user units: what its fill
    // covers at most.
    double width = 0;
    double height = 0;
};

// Path data ("M0 0L10 10c..."), read as a reader does: up to the first error.
ShapeMeasure measured_path(std::string_view data);

// The points of a polyline or a polygon (closed: its last side back to the first point).
ShapeMeasure measured_points(std::string_view points, bool closed);

}  // namespace converter_core
