/*
 * Estimates how much there is to draw in an outline from its text alone, without flattening a
 * curve. One reader walks the text from front to back and returns a value or nothing, and the
 * first nothing ends the walk. What was read before that point stays counted: points, vertices and
 * length add up segment by segment, while the box grows separately and is written into the measure
 * at the end. Malformed text so gives the measure of its readable start, and empty text gives
 * zeros.
 */
#include "engine/svg/path_data.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>

namespace converter_core {
namespace {

// Points a reader flattens one curve or one arc into, as far as the cost is concerned.
constexpr double curve_points = 3;
constexpr double arc_points = 6;

bool is_separator(char c) {
    return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Reads numbers of path data and point lists one at a time.
class NumberReader {
public:
    explicit NumberReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    void skip_separators() {
        while (at_ < end_ && is_separator(*at_)) ++at_;
    }

    // Moves past separators but not past the number itself: it only tells whether another set of
    // arguments may follow, so that the last command repeats.
    bool at_number() {
        skip_separators();
        return at_ < end_ &&
               (std::isdigit(static_cast<unsigned char>(*at_)) || *at_ == '-' || *at_ == '+' || *at_ == '.');
    }

    // A number ends where it can no longer continue, so "10-5" gives 10 and then -5 with no
    // separator. On failure the position stays in front of the bad text.
    std::optional<double> number() {
        skip_separators();
        // from_chars takes a leading minus but no leading plus, so the plus is stepped over here.
        const char* start = at_ < end_ && *at_ == '+' ? at_ + 1 : at_;
        double value = 0;
        const auto [next, error] = std::from_chars(start, end_, value);
        // from_chars also accepts "inf" and "nan", which would spoil every later sum and the box.
        if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
        at_ = next;
        return value;
    }

    // An arc's flag: one digit, which needs no separator after it.
    std::optional<double> flag() {
        // In "a5 5 0 0110 10" the flags are 0 and 1 and the end point is 10 10; read as an
        // ordinary number, "0110" would swallow both flags and the x.
        skip_separators();
        if (at_ == end_ || (*at_ != '0' && *at_ != '1')) return std::nullopt;
        return *at_++ - '0';
    }

    std::optional<char> command() {
        skip_separators();
        if (at_ == end_ || !std::isalpha(static_cast<unsigned char>(*at_))) return std::nullopt;
        return *at_++;
    }

    bool done() {
        skip_separators();
        return at_ == end_;
    }

private:
    // Both point into the caller's text, which must outlive the reader.
    const char* at_;
    const char* end_;
};

struct Point {
    double x = 0;
    double y = 0;
};

double distance(Point a, Point b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

// The box around the points a shape visits.
class Extent {
public:
    // The margin widens the box on all four sides of the point, for shapes that reach beyond the
    // points they name.
    void add(Point point, double margin = 0) {
        low_ = {std::min(low_.x, point.x - margin), std::min(low_.y, point.y - margin)};
        high_ = {std::max(high_.x, point.x + margin), std::max(high_.y, point.y + margin)};
    }
    void measure_into(ShapeMeasure& measure) const {
        // No point was added, so the corners are still infinite; the measure keeps its zero width
        // and height.
        if (high_.x < low_.x) return;
        measure.width = high_.x - low_.x;
        measure.height = high_.y - low_.y;
    }

private:
    Point low_{HUGE_VAL, HUGE_VAL};
    Point high_{-HUGE_VAL, -HUGE_VAL};
};

// How many numbers a command takes, and nothing for a letter that is no command.
std::optional<int> arguments_of(char command) {
    // Setting bit 0x20 turns an ASCII capital into its small letter, so "L" and "l" share a case.
    switch (command | 0x20) {
        case 'z':
            return 0;
        case 'h':
        case 'v':
            return 1;
        case 'm':
        case 'l':
        case 't':
            return 2;
        case 's':
        case 'q':
            return 4;
        case 'c':
            return 6;
        case 'a':
            return 7;
        default:
            return std::nullopt;
    }
}

// The length of an arc from its radii and its chord: at least the chord, at most the ellipse's
// circumference.
double arc_length(double rx, double ry, bool large, double chord) {
    // The larger radius stands for both, which makes this an estimate on the high side for a flat
    // ellipse. With radii of 10, a chord of 20 gives a half circle of 31.4, or 62.8 when the large
    // flag is set; a chord of 10 without the flag gives 10 * pi / 2 = 15.7.
    const double radius = std::max(std::abs(rx), std::abs(ry));
    if (radius == 0) return chord;
    // Radii too small to span the chord are enlarged until they do, so half the chord is the least
    // radius counted.
    const double half = std::numbers::pi * std::max(radius, chord / 2);
    return large ? 2 * half : std::max(chord, std::min(half, chord * std::numbers::pi / 2));
}

}  // namespace

ShapeMeasure measured_path(std::string_view data) {
    ShapeMeasure measure;
    Extent extent;
    NumberReader reader(data);
    Point current;
    Point start;
    std::optional<char> command = reader.command();
    while (command) {
        const std::optional<int> count = arguments_of(*command);
        if (!count) break;
        // A small letter is unchanged by the bit, which is what marks the command as relative.
        const bool relative = (*command | 0x20) == *command;
        const char kind = static_cast<char>(*command | 0x20);
        // The first round runs even when no number follows, so a lone "L" fails on its missing
        // arguments and ends the path, and "z" gets its one round.
        bool first = true;
        bool failed = false;
        // A command repeats while numbers follow it; a close path takes none.
        while (first || (*count > 0 && reader.at_number())) {
            double values[7] = {};
            for (int i = 0; i < *count && !failed; ++i) {
                const bool is_flag = kind == 'a' && (i == 3 || i == 4);
                const auto value = is_flag ? reader.flag() : reader.number();
                if (!value)
                    failed = true;
                else
                    values[i] = *value;
            }
            // The incomplete segment is dropped before it can touch the measure or the current
            // point.
            if (failed) break;
            const Point from = current;
            // All pairs of one relative segment count from the point where the segment began, not
            // from each other.
            const Point base = relative ? current : Point{};
            Point to = current;
            double points = 1;
            double length = 0;
            switch (kind) {
                case 'z':
                    // The current point returns to the start of the subpath, so a relative command
                    // after "z" counts from there.
                    to = start;
                    break;
                case 'h':
                    to.x = relative ? current.x + values[0] : values[0];
                    break;
                case 'v':
                    to.y = relative ? current.y + values[0] : values[0];
                    break;
                case 'm':
                case 'l':
                case 't':
                    to = {base.x + values[0], base.y + values[1]};
                    if (kind == 't') points = curve_points;
                    break;
                case 's':
                // Both write one control point and then the end. From 0 0, "q0 10 10 10" has the
                // length 10 + 10 = 20 by way of 0 10.
                case 'q':
                    to = {base.x + values[2], base.y + values[3]};
                    length = distance(from, {base.x + values[0], base.y + values[1]}) +
                             distance({base.x + values[0], base.y + values[1]}, to);
                    extent.add({base.x + values[0], base.y + values[1]});
                    points = curve_points;
                    break;
                case 'c':
                    to = {base.x + values[4], base.y + values[5]};
                    length = distance(from, {base.x + values[0], base.y + values[1]}) +
                             distance({base.x + values[0], base.y + values[1]},
                                      {base.x + values[2], base.y + values[3]}) +
                             distance({base.x + values[2], base.y + values[3]}, to);
                    // A cubic curve stays within the hull of its end points and control points, so
                    // adding these bounds it without solving for its extremes.
                    extent.add({base.x + values[0], base.y + values[1]});
                    extent.add({base.x + values[2], base.y + values[3]});
                    points = curve_points;
                    break;
                case 'a':
                    to = {base.x + values[5], base.y + values[6]};
                    length = arc_length(values[0], values[1], values[3] != 0, distance(from, to));
                    // The ellipse passes through the end point, so with the radii as written no
                    // part of it is farther away than twice the larger one: radii of 10 and 5 give
                    // a margin of 20.
                    extent.add(to, 2 * std::max(std::abs(values[0]), std::abs(values[1])));
                    points = arc_points;
                    break;
            }
            // A move draws nothing and starts a subpath; the pairs after it are lines.
            if (kind == 'm' && first)
                start = to;
            else if (length == 0)
                length = distance(from, to);
            // Moved on only now, because the length above is measured from the old point. "M0 0L10
            // 10" ends with 2 points, 2 vertices, length 14.14 and a box of 10 by 10.
            current = to;
            extent.add(to);
            measure.points += points;
            measure.vertices += 1;
            measure.length += length;
            first = false;
            if (*count == 0) break;
        }
        if (failed) break;
        command = reader.command();
    }
    extent.measure_into(measure);
    return measure;
}

// Closing adds length but no point or vertex: "0,0 10,0 10,10" measures 20 open and 34.14 closed,
// with 3 points either way.
ShapeMeasure measured_points(std::string_view points, bool closed) {
    ShapeMeasure measure;
    Extent extent;
    NumberReader reader(points);
    std::optional<Point> first;
    Point previous;
    while (!reader.done()) {
        const auto x = reader.number();
        // The second number is asked for only when the first was read; an x without its y ends the
        // list and is not counted.
        const auto y = x ? reader.number() : std::nullopt;
        if (!y) break;
        const Point point{*x, *y};
        if (first)
            measure.length += distance(previous, point);
        else
            first = point;
        previous = point;
        extent.add(point);
        measure.points += 1;
        measure.vertices += 1;
    }
    if (closed && first) measure.length += distance(previous, *first);
    extent.measure_into(measure);
    return measure;
}

}  // namespace converter_core
