#pragma once

// Generated SVG pictures for the tests and the benchmark of a picture's drawing cost: the
// ordinary pictures of web pages (icons, logos, sprite sheets, charts with dashed grids and
// arrowheads, diagrams, maps, emoji, plots, badges, graph layouts, drawings of web pages),
// pictures that grow one factor of the work a reader must do, from an ordinary size to the size
// that keeps readers drawing for many seconds, and classes of pictures built only of plain SVG
// that keep readers painting for seconds.

#include <functional>
#include <string>
#include <vector>

namespace quirevane::test_support {

struct SvgPicture {
    std::string name;
    std::string svg;
};

// Pictures of ordinary pages, each of which a reader draws in a few milliseconds.
std::vector<SvgPicture> ordinary_svg_pictures();

// One factor of the drawing work: `picture(n)` grows it with n; `ordinary` is a size that
// ordinary pages reach, `costly` the size that keeps readers drawing for seconds.
struct GrowingSvgFactor {
    std::string name;
    std::function<std::string(int)> picture;
    int ordinary;
    int costly;
};

std::vector<GrowingSvgFactor> growing_svg_factors();

// Pictures of plain SVG that keep a reader painting for seconds, one of each class, with what
// makes each costly repeated `scale` times as often.
std::vector<SvgPicture> costly_svg_classes(int scale = 1);

}  // namespace quirevane::test_support
