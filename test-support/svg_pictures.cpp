/*
 * Builds SVG documents as text for three sets: ordinary pictures of many styles, builders whose
 * picture grows along one factor, and pictures that are costly in one way each. Nearly all the
 * text comes from small helpers: one opens the root element, one joins numbered pieces, and others
 * make outlines, charts and embedded images. Positions, colours and sizes are arithmetic on the
 * piece's index, with no randomness, so the same arguments give the same text. References between
 * elements are plain ids, so the pieces that define an id and those that use it must count alike.
 */
#include "svg_pictures.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "common/base64.hpp"

namespace quirevane::test_support {
namespace {

// The viewBox repeats the width and height, so one user unit is one pixel and coordinates can be
// read as pixels. The root element is left open: whoever calls this appends the content and the
// closing tag. The xlink prefix is declared here because some content uses xlink:href, which would
// not be well-formed XML without it.
std::string open_svg(int width, int height) {
    return fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\">",
        width, height);
}

// Calls `part` with 0 to count - 1 in order and joins the results with nothing between them, so a
// piece that needs a separator brings its own. A count of zero gives an empty string. The callback
// is finished with before this returns, so a lambda may capture locals by reference.
std::string repeated(int count, const std::function<std::string(int)>& part) {
    std::string text;
    for (int i = 0; i < count; ++i) text += part(i);
    return text;
}

// A curved outline of `curves` cubic segments around (x, y), as icon and logo paths are.
std::string curved_path(double x, double y, double size, int curves) {
    // The lower-case c makes each segment relative to the end of the one before. The end point
    // steps size / 6 right, then the same left, so x returns after every pair, while y falls size
    // / (curves + 1) each time. For size 16 and 8 curves that is 1.78 a segment and 14.2 in all,
    // so the end points stay within `size` below the start. The z then closes the outline.
    std::string data = fmt::format("M{} {}", x, y);
    for (int i = 0; i < curves; ++i)
        data += fmt::format("c{} {} {} {} {} {}", size / 4, -size / 8, size / 2, size / 8,
                            (i % 2 ? -1 : 1) * size / 6, size / (curves + 1));
    return data + "z";
}

// Referred to as url(#arrow), so a picture that uses that reference must include this text, once.
// The reference point (4, 4) is the middle of the 8 by 8 marker, which is put on the vertex, and
// orient="auto" turns it along the line. As a namespace-scope string it is built during static
// initialisation, so the functions here must not be called from another file's static
// initialisers.
const std::string arrowhead =
    "<marker id=\"arrow\" markerWidth=\"8\" markerHeight=\"8\" refX=\"4\" refY=\"4\" orient=\"auto\">"
    "<path d=\"M0 0L8 4L0 8z\" fill=\"#333\"/></marker>";

// A line chart of `series` lines of `points` points with a dashed grid, axes ending in
// arrowheads and labels; the series differ by class, their colours in the chart's style sheet.
std::string chart(int width, int height, int series, int points, bool shaded) {
    std::string svg = open_svg(width, height) +
                      "<style>.grid{stroke:#ccc;stroke-dasharray:4 4}.s0{stroke:#1f77b4}.s1{stroke:#ff7f0e}"
                      ".s2{stroke:#2ca02c}text{font:10px sans-serif}</style><defs>" +
                      arrowhead + "</defs>";
    // Nine horizontal lines at tenths of the height, leaving out both edges: a height of 300 gives
    // y = 30, 60 and so on to 270. The multiplication comes before the integer division, so the
    // rounding does not add up from line to line.
    for (int i = 1; i < 10; ++i)
        svg += fmt::format("<line class=\"grid\" x1=\"40\" y1=\"{0}\" x2=\"{1}\" y2=\"{0}\"/>",
                           i * height / 10, width - 10);
    // Eleven vertical lines divide the plot, which starts at x = 40 and is width - 50 wide, into
    // twelfths. For a width of 600 the first is at 40 + 550 / 12 = 85 and the last at 40 + 6050 /
    // 12 = 544.
    for (int i = 1; i < 12; ++i)
        svg += fmt::format("<line class=\"grid\" x1=\"{0}\" y1=\"10\" x2=\"{0}\" y2=\"{1}\"/>",
                           40 + i * (width - 50) / 12, height - 20);
    // Both axes start in the corner (40, height - 20). The horizontal one runs to width - 8, two
    // units past the grid, and the vertical one up to y = 8, two above it, so the arrowheads stand
    // clear of the dashed lines.
    svg += fmt::format(
        "<line x1=\"40\" y1=\"{0}\" x2=\"{1}\" y2=\"{0}\" stroke=\"#333\" marker-end=\"url(#arrow)\"/>"
        "<line x1=\"40\" y1=\"{0}\" x2=\"40\" y2=\"8\" stroke=\"#333\" marker-end=\"url(#arrow)\"/>",
        height - 20, width - 8);
    // The class is the series number modulo 3, because the style sheet has colours for s0 to s2
    // only; a fourth series would share the first one's colour. When `shaded` is set, the opacity
    // is on the group and not on the line, so the group is composited as a whole.
    for (int s = 0; s < series; ++s) {
        std::string line;
        // The height must be above 50, as the remainder is taken by height - 50. For a height of
        // 300 y lies between 20 and 269, above the axis at 280. Point 7 of series 0 gives 259 %
        // 250 = 9, so y = 29, and each further series is shifted by 53 before the remainder. With
        // no points the loop does not run, so nothing is divided by zero.
        for (int p = 0; p < points; ++p)
            line +=
                fmt::format("{},{} ", 40 + p * (width - 50) / points, 20 + (p * 37 + s * 53) % (height - 50));
        svg +=
            fmt::format("<g{}><polyline class=\"s{}\" fill=\"none\" stroke-width=\"2\" points=\"{}\"/></g>",
                        shaded ? " opacity=\"0.8\"" : "", s % 3, line);
    }
    // Twelve quarters over three years: i = 0 gives "Q1 2020", i = 5 gives "Q2 2021" and i = 11
    // gives "Q4 2022". The x positions use the same twelfths as the vertical grid lines, so a
    // label starts at its line.
    for (int i = 0; i < 12; ++i)
        svg += fmt::format("<text x=\"{}\" y=\"{}\">Q{} 20{}</text>", 40 + i * (width - 50) / 12, height - 6,
                           i % 4 + 1, 20 + i / 4);
    return svg + "<text x=\"50\" y=\"20\">Sales by quarter</text></svg>";
}

// An embedded PNG of width by height pixels, as far as its header says: a reader decodes that many.
std::string png_data_url(std::uint32_t width, std::uint32_t height) {
    // The eight signature bytes that open a PNG. They contain no zero byte, so an ordinary literal
    // can hold them, unlike the pieces that follow.
    std::string bytes = "\x89PNG\r\n\x1a\n";
    // The length is given because the literal holds zero bytes: built from the bare pointer, the
    // string would end at the first one and be empty. The eight bytes are the chunk's data length,
    // 13, and its type.
    bytes += std::string("\0\0\0\x0dIHDR", 8);
    // PNG stores numbers with the high byte first, so the shift runs from 24 down to 0. A side of
    // 7000 is 0x1B58 and is written as 00 00 1B 58. The width has to come before the height.
    for (std::uint32_t side : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((side >> shift) & 0xff);
    }
    // Bit depth 8 and colour type 6 (RGBA), three zero bytes for compression, filter and
    // interlace, then four zero bytes in the place of the checksum. The data ends there, with no
    // pixel chunk, so the URL's length is the same whatever size the header states.
    bytes += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    return "data:image/png;base64," + quirevane::common::encode_base64(bytes);
}

// Full-size rectangles, each painted with `paint` (attributes).
std::string full_size_shapes(int count, const std::string& paint) {
    // The rectangles lie over one another, so nearly every pixel is painted `count` times and the
    // cost follows the paint, not the geometry. Every second one is moved right by one unit, so
    // neighbours are not identical. `paint` goes into the tag as it is and must be well-formed
    // attributes.
    return open_svg(1200, 600) +
           repeated(count,
                    [&](int i) {
                        return fmt::format("<rect x=\"{}\" width=\"1200\" height=\"600\" {}/>", i % 2, paint);
                    }) +
           "</svg>";
}

}  // namespace

// Each entry is a name followed by a complete document, in a fixed order. They take in the habits
// of different SVG writers as well as hand-made shapes, so a change to one should keep the feature
// that its name or comment speaks of.
std::vector<SvgPicture> ordinary_svg_pictures() {
    std::vector<SvgPicture> pictures;
    pictures.push_back({"icon", open_svg(24, 24) + "<path d=\"" + curved_path(4, 4, 16, 8) +
                                    "\" fill=\"#345\"/>"
                                    "<circle cx=\"12\" cy=\"12\" r=\"3\" fill=\"#fff\"/></svg>"});
    // Gradient h has no stops of its own and takes them from g through its href, adding only a
    // different direction. A reader that did not follow the reference would have no colours for
    // the paths that use h.
    pictures.push_back(
        {"logo", open_svg(240, 80) +
                     "<defs><linearGradient id=\"g\" x2=\"1\"><stop offset=\"0\" stop-color=\"#08f\"/>"
                     "<stop offset=\"0.5\" stop-color=\"#0cf\"/><stop offset=\"1\" stop-color=\"#0fc\"/>"
                     "</linearGradient><linearGradient id=\"h\" href=\"#g\" y2=\"1\"/></defs>" +
                     repeated(12,
                              [](int i) {
                                  // Twelve overlapping outlines of 30 curves, each 6 units right
                                  // of the last, from x = 10 to 76. Odd ones are filled with g and
                                  // even ones with h, so both the direct and the inherited
                                  // gradient are painted.
                                  return fmt::format("<path d=\"{}\" fill=\"url(#{})\"/>",
                                                     curved_path(10 + i * 6, 10, 40, 30), i % 2 ? "g" : "h");
                              }) +
                     "<text x=\"90\" y=\"50\" font-size=\"28\" fill=\"#123\">Quirevane</text></svg>"});
    pictures.push_back(
        {"sprite sheet",
         open_svg(640, 400) + "<defs>" +
             repeated(200,
                      [](int i) {
                          // Each symbol is an outline with a smaller white one on top. Its viewBox
                          // of 24 by 24 equals the size at which it is used below, so it is shown
                          // unscaled. The ids run from i0 to i199, and the uses must keep to that
                          // range.
                          return fmt::format(
                              "<symbol id=\"i{}\" viewBox=\"0 0 24 24\"><path d=\"{}\"/>"
                              "<path d=\"{}\" fill=\"#fff\"/></symbol>",
                              i, curved_path(2, 2, 20, 12), curved_path(8, 8, 8, 6));
                      }) +
             "</defs>" +
             repeated(200,
                      [](int i) {
                          // Twenty symbols a row on a grid of 32 units. The operators work from
                          // left to right, so i % 20 * 32 is the column times 32. The last, i =
                          // 199, lies at (608, 288) and ends at x = 632, inside the width of 640.
                          return fmt::format(
                              "<use href=\"#i{}\" x=\"{}\" y=\"{}\" width=\"24\" height=\"24\"/>", i,
                              i % 20 * 32, i / 20 * 32);
                      }) +
             "</svg>"});
    pictures.push_back({"chart with a dashed grid and arrowheads", chart(600, 300, 3, 100, false)});
    pictures.push_back({"wide chart with shaded series", chart(1200, 600, 3, 300, true)});
    pictures.push_back(
        {"diagram", open_svg(800, 600) + "<defs>" + arrowhead + "</defs>" + repeated(20, [](int i) {
                        // Five boxes a row, 160 apart, in four rows 140 apart. Box 19 is at (640,
                        // 420) and ends at (760, 470), within the picture. The label starts 10
                        // right of and 30 below the box's corner, and its number counts from 1.
                        return fmt::format(
                            "<g><rect x=\"{0}\" y=\"{1}\" width=\"120\" height=\"50\" rx=\"8\" "
                            "fill=\"#eef\" stroke=\"#447\"/><text x=\"{2}\" y=\"{3}\">Step {4}: "
                            "check the input</text></g>",
                            i % 5 * 160, i / 5 * 140, i % 5 * 160 + 10, i / 5 * 140 + 30, i + 1);
                    }) + repeated(25, [](int i) {
                        // A connector starts at the middle of a box's right side (120 across, 25
                        // down) and ends at the next column's left edge, 70 lower. For i = 6 it
                        // goes from (280, 165) to (320, 235). The count of 25 gives five rows of
                        // connectors to four rows of boxes.
                        return fmt::format(
                            "<path d=\"M{} {}C{} {} {} {} {} {}\" fill=\"none\" stroke=\"#447\" "
                            "stroke-dasharray=\"6 3\" marker-end=\"url(#arrow)\"/>",
                            i % 5 * 160 + 120, i / 5 * 140 + 25, i % 5 * 160 + 140, i / 5 * 140 + 25,
                            i % 5 * 160 + 140, i / 5 * 140 + 90, i % 5 * 160 + 160, i / 5 * 140 + 95);
                    }) + "</svg>"});
    // As a plotting library writes a figure: a global style rule, clip paths, a marker path shown
    // by <use> at every point, text in one font.
    pictures.push_back(
        {"plotted figure",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "width=\"460.8pt\" height=\"345.6pt\" viewBox=\"0 0 460.8 345.6\" version=\"1.1\"><metadata>"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></metadata><defs><style "
         "type=\"text/css\">*{stroke-linejoin: round; stroke-linecap: butt}</style><clipPath id=\"c\"><rect "
         "x=\"57.6\" y=\"41.47\" width=\"357.12\" height=\"266.11\"/></clipPath><path id=\"m\" "
         "d=\"M0 3C.8 3 1.56 2.68 2.12 2.12C2.68 1.56 3 .8 3 0C3-.8 2.68-1.56 2.12-2.12C1.56-2.68 .8-3 "
         "0-3z\" "
         "style=\"stroke: #1f77b4\"/></defs><g id=\"figure_1\"><g id=\"patch_1\"><path d=\"M0 "
         "345.6H460.8V0H0z\" "
         "style=\"fill: #ffffff\"/></g><g id=\"axes_1\" clip-path=\"url(#c)\">" +
             repeated(200,
                      [](int i) {
                          // The marks stay inside the clip rectangle: x reaches 60 + 199 * 1.7 =
                          // 398.3 and y lies between 50 and 299. The remainder is taken in
                          // integers first. Writing 50.0 makes the sum a double, which the {:.2f}
                          // format needs, as fmt refuses a precision for an integer.
                          return fmt::format(
                              "<use xlink:href=\"#m\" x=\"{:.2f}\" y=\"{:.2f}\" style=\"fill: #1f77b4; "
                              "stroke: #1f77b4; fill-opacity: 0.6\"/>",
                              60 + i * 1.7, 50.0 + i * 37 % 250);
                      }) +
             "<path d=\"M57.6 307.58V41.47\" style=\"fill: none; stroke: #000000; stroke-width: 0.8; "
             "stroke-linejoin: miter; stroke-linecap: square\"/>" +
             repeated(8,
                      [](int i) {
                          return fmt::format(
                              "<text x=\"{}\" y=\"322\" style=\"font: 10px 'DejaVu Sans'; text-anchor: "
                              "middle\">{}</text>",
                              60 + i * 45, i * 10);
                      }) +
             "</g></g></svg>"});
    // As a charting script writes one: groups moved by transforms, class and descendant rules,
    // labels offset in ems.
    pictures.push_back(
        {"scripted bar chart",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"500\"><style>.axis path,.axis "
         "line{fill:none;stroke:#000;shape-rendering:crispEdges}.bar{fill:steelblue}.bar.hot{fill:#c33}"
         "text{font:10px sans-serif}</style><g transform=\"translate(40,20)\"><g class=\"axis\" "
         "transform=\"translate(0,450)\"><path class=\"domain\" d=\"M0,6V0H900V6\"/>" +
             repeated(
                 26,
                 [](int i) {
                     // Ticks stand 34 apart with the first at 17, the middle of the first bar. The
                     // cast to char matters: 'A' + i is an int, and fmt would print 65 and so on
                     // instead of the letters A to Z.
                     return fmt::format(
                         "<g class=\"tick\" transform=\"translate({},0)\"><line y2=\"6\" x2=\"0\"/><text "
                         "dy=\".71em\" y=\"9\" x=\"0\" style=\"text-anchor: middle;\">{}</text></g>",
                         i * 34 + 17, static_cast<char>('A' + i));
                 }) +
             "</g>" +
             repeated(26,
                      [](int i) {
                          // Top and height come from the same remainder, so each bar ends at 450,
                          // where the axis group is placed. For i = 8 the height is 424 % 400 = 24
                          // and the top is 426. Bars 0, 7, 14 and 21 get the second class, which
                          // the .bar.hot rule recolours. Bar 0 has no height, so it is not drawn.
                          return fmt::format(
                              "<rect class=\"bar{}\" x=\"{}\" width=\"30\" y=\"{}\" height=\"{}\"/>",
                              i % 7 ? "" : " hot", i * 34 + 2, 450 - (i * 53 % 400), i * 53 % 400);
                      }) +
             "</g></svg>"});
    // As a drawing program saves one: its own elements and attributes, styles of many properties,
    // a radial gradient.
    pictures.push_back(
        {"drawing program logo",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" "
         "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
         "xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\" width=\"210mm\" "
         "height=\"100mm\" viewBox=\"0 0 210 100\"><sodipodi:namedview id=\"v\" pagecolor=\"#ffffff\"/><defs>"
         "<radialGradient id=\"r\" cx=\"50\" cy=\"50\" r=\"40\" gradientUnits=\"userSpaceOnUse\"><stop "
         "offset=\"0\" style=\"stop-color:#ffcc00;stop-opacity:1\"/><stop offset=\"1\" "
         "style=\"stop-color:#ff6600;stop-opacity:1\"/></radialGradient></defs><g inkscape:label=\"Layer 1\" "
         "inkscape:groupmode=\"layer\" id=\"layer1\"><circle "
         "style=\"fill:url(#r);fill-opacity:1;stroke:#333333;"
         "stroke-width:0.5;stroke-linecap:round;stroke-linejoin:round;stroke-miterlimit:4;stroke-dasharray:"
         "none\" "
         "cx=\"50\" cy=\"50\" r=\"40\"/><path sodipodi:nodetypes=\"ccc\" style=\"fill:none;stroke:#000000;"
         "stroke-width:0.26458332px;stroke-opacity:1\" d=\"" +
             curved_path(100, 20, 60, 40) +
             "\"/><text xml:space=\"preserve\" "
             "style=\"font-style:normal;font-weight:bold;font-size:11.2889px;"
             "font-family:sans-serif;fill:#000000;fill-opacity:1\" x=\"100\" "
             "y=\"60\">Brand</text></g></svg>"});
    // An icon of an icon set: a viewBox, a stroke of the current colour.
    pictures.push_back(
        {"stroked icon",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" "
         "fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "
         "stroke-linejoin=\"round\"><circle cx=\"12\" cy=\"12\" r=\"10\"/><path d=\"M12 8v4l3 3\"/></svg>"});
    // A map: one outline of twenty thousand points.
    pictures.push_back(
        {"map outline", open_svg(800, 600) +
                            "<path fill=\"#cde\" stroke=\"#345\" stroke-width=\"0.5\" d=\"M400 50" +
                            repeated(20'000,
                                     [](int i) {
                                         // One full turn in 20,000 steps from the top of the
                                         // circle, as sine gives x and the negated cosine gives y.
                                         // The constant is two pi, so the last point stops one
                                         // step short of the first and z closes the gap.
                                         const double angle = i * 6.283185 / 20'000;
                                         // The remainder of 0 to 12, less 6, makes the radius run
                                         // from 244 to 256. As 7919 leaves 2 when divided by 13,
                                         // steps 0, 1 and 2 give 244, 246 and 248, which makes the
                                         // coast jagged. The largest product, about 158 million,
                                         // fits an int.
                                         const double radius = 250 + (i * 7919 % 13) - 6;
                                         return fmt::format("L{:.1f} {:.1f}", 400 + radius * std::sin(angle),
                                                            300 - radius * std::cos(angle));
                                     }) +
                            "z\"/></svg>"});
    // Place names in scripts that stack marks: Devanagari vowel signs and virama, Arabic vowel
    // points, Thai tone marks, Vietnamese and Hebrew written with combining marks.
    pictures.push_back(
        {"map labels in several scripts", open_svg(600, 300) + repeated(6, [](int i) {
                                              // The repeat count must equal the number of names,
                                              // as the index is not checked. The letters are
                                              // written as code points so that the combining marks
                                              // stay separate and in this order; an editor that
                                              // normalised them could merge a letter with its
                                              // marks, and the text would no longer stack any.
                                              static const char* const names[] = {
                                                  "\u0939\u093F\u0928\u094D\u0926\u0940",
                                                  "\u0628\u0650\u0633\u0652\u0645\u0650",
                                                  "\u0E01\u0E23\u0E38\u0E07\u0E40\u0E17\u0E1E\u0E4C",
                                                  "Vie\u0302\u0323t Nam",
                                                  "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD",
                                                  "Ha\u0300 No\u0323\u0302i"};
                                              return fmt::format(
                                                  "<circle cx=\"{0}\" cy=\"150\" r=\"4\"/><text x=\"{0}\" "
                                                  "y=\"140\" font-size=\"14\">{1}</text>",
                                                  40 + i * 90, names[i]);
                                          }) + "</svg>"});
    // An emoji as a drawing program exports it: enable-background, which readers ignore.
    pictures.push_back(
        {"emoji",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\" width=\"64\" height=\"64\" "
         "enable-background=\"new 0 0 64 64\"><circle cx=\"32\" cy=\"32\" r=\"30\" fill=\"#ffdd67\"/>"
         "<g fill=\"#664e27\"><circle cx=\"20.5\" cy=\"26.6\" r=\"5\"/><circle cx=\"43.5\" cy=\"26.6\" "
         "r=\"5\"/></g><path d=\"M44.6 40.3C41.5 43.4 37 45 32 45s-9.5-1.6-12.6-4.7\" fill=\"none\" "
         "stroke=\"#664e27\" stroke-width=\"3\" stroke-linecap=\"round\"/></svg>"});
    // As R's SVG device writes a plot: its own style sheet with fill: inherit, text fitted by
    // textLength, a clip path per panel.
    pictures.push_back(
        {"R plot",
         open_svg(504, 504) +
             "<style>line, polyline, polygon, path, rect, circle { fill: none; stroke: #000000; "
             "stroke-linecap: round; stroke-linejoin: round; stroke-miterlimit: 10.00; }"
             "text { fill: inherit; }</style><defs><clipPath id=\"cp\"><rect x=\"59\" y=\"59\" "
             "width=\"386\" height=\"386\"/></clipPath></defs><g clip-path=\"url(#cp)\">" +
             repeated(300,
                      [](int i) {
                          // The dots lie within the clip rectangle, which spans 59 to 445 both
                          // ways: x reaches 442.72 and y goes from 440 up to 61. The 440.0 turns
                          // the integer remainder into a double for the {:.2f} format.
                          return fmt::format(
                              "<circle cx=\"{:.2f}\" cy=\"{:.2f}\" r=\"2.7\" style=\"stroke-width: "
                              "0.75;\"/>",
                              60 + i * 1.28, 440.0 - (i * 37 % 380));
                      }) +
             "</g>" +
             repeated(6,
                      [](int i) {
                          // These labels come after the clipped group is closed, since y = 470 is
                          // below the clip rectangle. All six carry one textLength, so the single
                          // digit 0 and the three digits of 100 are both fitted to 17.4 units.
                          return fmt::format(
                              "<text x=\"{}\" y=\"470\" text-anchor=\"middle\" style=\"font-size: 12px; "
                              "font-family: sans-serif;\" textLength=\"17.4px\" lengthAdjust="
                              "\"spacingAndGlyphs\">{}</text>",
                              70 + i * 70, i * 20);
                      }) +
             "</svg>"});
    // The text is laid out ten times too large and scaled down by .1: a font size of 110 becomes
    // 11, x = 195 becomes 19.5 and a textLength of 270 becomes 27. Its coordinates must therefore
    // be ten times those of the plates behind it. The gradient and the clip path stand outside any
    // <defs>, where references still find them.
    pictures.push_back(
        {"badge",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"90\" height=\"20\"><linearGradient "
         "id=\"s\" x2=\"0\" y2=\"100%\"><stop offset=\"0\" stop-color=\"#bbb\" stop-opacity=\".1\"/>"
         "<stop offset=\"1\" stop-opacity=\".1\"/></linearGradient><clipPath id=\"r\"><rect "
         "width=\"90\" height=\"20\" rx=\"3\" fill=\"#fff\"/></clipPath><g clip-path=\"url(#r)\">"
         "<rect width=\"37\" height=\"20\" fill=\"#555\"/><rect x=\"37\" width=\"53\" height=\"20\" "
         "fill=\"#4c1\"/><rect width=\"90\" height=\"20\" fill=\"url(#s)\"/></g><g fill=\"#fff\" "
         "text-anchor=\"middle\" font-family=\"Verdana,Geneva,sans-serif\" font-size=\"110\"><text "
         "x=\"195\" y=\"140\" transform=\"scale(.1)\" textLength=\"270\">build</text><text x=\"625\" "
         "y=\"140\" transform=\"scale(.1)\" textLength=\"430\">passing</text></g></svg>"});
    // As a graph layout program writes one: nodes and edges in groups with titles and links.
    pictures.push_back(
        {"graph layout",
         open_svg(700, 500) + "<g class=\"graph\" transform=\"translate(4 496)\">" + repeated(40, [](int i) {
             // Coordinates run upwards from the bottom: the group is moved down by 496 and y is
             // negative. There are eight nodes a row, 85 apart, in five rows, 95 apart. Node 39
             // has its centre at (625, -400), which is (629, 96) in the picture. The label's
             // baseline is 4 below the centre.
             return fmt::format(
                 "<g class=\"node\"><title>n{0}</title><a xlink:href=\"#n{0}\" "
                 "xlink:title=\"node {0}\"><ellipse fill=\"none\" "
                 "stroke=\"black\" cx=\"{1}\" cy=\"-{2}\" rx=\"27\" ry=\"18\"/>"
                 "<text text-anchor=\"middle\" x=\"{1}\" y=\"-{3}\" "
                 "font-family=\"Times,serif\" font-size=\"14.00\">n{0}</text>"
                 "</a></g>",
                 i, 30 + i % 8 * 85, 20 + i / 8 * 95, 16 + i / 8 * 95);
         }) + repeated(60, [](int i) {
             // Remainders keep the names within the forty nodes although there are sixty edges. A
             // curve starts 18 above a row's centre line, the ellipse's vertical radius: edge 0
             // starts at y = -38 over node 0, whose centre is at -20. Positional arguments let one
             // number serve both the curve and its arrowhead. The arrow in the title is written as
             // character references, so that it is valid XML text.
             return fmt::format(
                 "<g class=\"edge\"><title>n{0}&#45;&gt;n{1}</title><path "
                 "fill=\"none\" stroke=\"black\" d=\"M{2},-{3}C{2},-{4} {5},-{4} "
                 "{5},-{6}\"/><polygon fill=\"black\" stroke=\"black\" "
                 "points=\"{7},-{6} {5},-{8} {9},-{6} {7},-{6}\"/></g>",
                 i % 40, (i + 8) % 40, 30 + i % 8 * 85, 38 + i % 5 * 95, 60 + i % 5 * 95,
                 30 + (i + 3) % 8 * 85, 95 + i % 5 * 95, 26 + (i + 3) % 8 * 85, 85 + i % 5 * 95,
                 34 + (i + 3) % 8 * 85);
         }) + "</g></svg>"});
    // A drawing of a web page: CSS a page would give its boxes, which paint nothing in SVG.
    pictures.push_back(
        {"drawing of a web page",
         open_svg(800, 600) + "<g enable-background=\"new\">" + repeated(30, [](int i) {
             // Three items a row, 260 apart, in ten rows, 58 apart, so boxes of 240 by 50 leave
             // gaps of 20 and 8. Item 29 ends at (770, 582), still inside the picture.
             return fmt::format(
                 "<g style=\"vertical-align: middle; margin-left: 8px\"><rect x=\"{0}\" y=\"{1}\" "
                 "width=\"240\" height=\"50\" rx=\"4\" fill=\"#f5f5f5\" stroke=\"#ddd\"/><text x=\"{2}\" "
                 "y=\"{3}\" style=\"font: 14px sans-serif; fill: #333\">Menu item {4}</text></g>",
                 i % 3 * 260 + 10, i / 3 * 58 + 10, i % 3 * 260 + 20, i / 3 * 58 + 40, i);
         }) + "</g></svg>"});
    // A flag: stripes and a shallow arc of a large radius.
    pictures.push_back(
        {"flag",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"900\" height=\"600\" viewBox=\"0 0 3 2\">"
         "<rect width=\"3\" height=\"2\" fill=\"#009b3a\"/><path d=\"M1.5 0.3L2.7 1L1.5 1.7L0.3 1z\" "
         "fill=\"#fedf00\"/><circle cx=\"1.5\" cy=\"1\" r=\"0.35\" fill=\"#002776\"/><path "
         "d=\"M1.16 0.93A2 2 0 0 1 1.84 1.1\" fill=\"none\" stroke=\"#fff\" stroke-width=\"0.06\"/>"
         "</svg>"});
    return pictures;
}

// Each entry holds a name, a builder that takes the size n, and a lower and a higher number for
// that n. The builders hold everything but n steady, so a change in cost can be put down to the
// one factor. They capture nothing from this function, so they can be called after it has
// returned, and no document is built until then.
std::vector<GrowingSvgFactor> growing_svg_factors() {
    return {
        {"elements",
         [](int n) {
             return open_svg(600, 300) +
                    repeated(n,
                             [](int i) {
                                 // Fills the picture from left to right, 600 rectangles a row,
                                 // each row one unit lower: i = 1,250 is at (50, 2). The second
                                 // remainder only matters from 180,000 on, where y starts again at
                                 // 0.
                                 return fmt::format("<rect x=\"{}\" y=\"{}\" width=\"3\" height=\"3\"/>",
                                                    i % 600, i / 600 % 300);
                             }) +
                    "</svg>";
         },
         500, 100'000},
        {"path vertices",
         [](int n) {
             // One path, so the number of elements stays at one while its vertices grow. x goes up
             // by 1 and y by 7, each starting again at the picture's edge, so the line keeps
             // crossing the whole picture: vertex 43 is at (43, 1), as 301 % 300 is 1.
             return open_svg(600, 300) + "<path fill=\"none\" stroke=\"#000\" d=\"M0 0" +
                    repeated(n, [](int i) { return fmt::format("L{} {}", i % 600, i * 7 % 300); }) +
                    "\"/></svg>";
         },
         2'000, 200'000},
        {"glyphs",
         [](int n) {
             // One line of text that runs far past the right edge. The letters repeat after 26, so
             // the number of glyphs placed grows but the number of different shapes does not.
             return open_svg(600, 300) + "<text x=\"0\" y=\"20\" font-size=\"12\">" +
                    repeated(n, [](int i) { return std::string(1, static_cast<char>('a' + i % 26)); }) +
                    "</text></svg>";
         },
         1'000, 100'000},
        {"text spans",
         [](int n) {
             // The shifts alternate between -1 and 1, so the baseline returns to 20 after every
             // pair. With one sign only, a long run would climb or sink out of the picture.
             return open_svg(600, 300) + "<text x=\"0\" y=\"20\">" +
                    repeated(
                        n, [](int i) { return fmt::format("<tspan dy=\"{}\">w</tspan>", i % 2 ? 1 : -1); }) +
                    "</text></svg>";
         },
         100, 100'000},
        {"gradient stops",
         [](int n) {
             return open_svg(600, 300) + "<linearGradient id=\"g\">" +
                    repeated(n,
                             [n](int i) {
                                 // The cast makes this a real division; in integers every offset
                                 // would be 0. The LL is needed as well, since from i = 810 the
                                 // product is too large for a 32-bit int. The remainder keeps the
                                 // colour within six hex digits: stop 1 is #2880e3.
                                 return fmt::format("<stop offset=\"{}\" stop-color=\"#{:06x}\"/>",
                                                    static_cast<double>(i) / n, i * 2654435LL % 0xffffff);
                             }) +
                    "</linearGradient><rect width=\"600\" height=\"300\" fill=\"url(#g)\"/></svg>";
         },
         10, 100'000},
        {"gradient chain depth",
         [](int n) {
             // Only g0 has stops. Each later gradient refers to the one before it and the
             // rectangle uses the last, so a reader has to follow n links to find a colour. For n
             // = 20 the chain runs from g20 down to g0; for n = 0 the rectangle uses g0 itself.
             return open_svg(600, 300) +
                    "<linearGradient id=\"g0\"><stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\"/>"
                    "</linearGradient>" +
                    repeated(n,
                             [](int i) {
                                 return fmt::format("<linearGradient id=\"g{}\" href=\"#g{}\"/>", i + 1, i);
                             }) +
                    fmt::format("<rect width=\"600\" height=\"300\" fill=\"url(#g{})\"/></svg>", n);
         },
         20, 20'000},
        {"text on a path of many segments",
         [](int n) {
             return open_svg(600, 300) + "<path id=\"p\" fill=\"none\" d=\"M0 150" +
                    repeated(n,
                             [n](int i) {
                                 // The path always ends at x = 600 and swings between 160 and 140,
                                 // so only its number of segments grows, while the text stays at
                                 // 300 letters. With n = 20 a segment is 30 units wide. The 600.0
                                 // avoids integer division and suits the {:.2f} format.
                                 return fmt::format("L{:.2f} {}", 600.0 * (i + 1) / n, i % 2 ? 140 : 160);
                             }) +
                    "\"/><text font-size=\"8\"><textPath href=\"#p\">" + std::string(300, 'x') +
                    "</textPath></text></svg>";
         },
         20, 20'000},
        {"uses of a clip path made of text",
         [](int n) {
             // The clip path is defined once and has 200 letters whatever n is. Each rectangle
             // refers to it anew, so the growth lies in how often the text is applied as a clip
             // and not in how much text there is.
             return open_svg(600, 300) + "<clipPath id=\"c\"><text y=\"20\" font-size=\"20\">" +
                    std::string(200, 'M') + "</text></clipPath>" +
                    repeated(n,
                             [](int i) {
                                 return fmt::format(
                                     "<rect x=\"{}\" width=\"30\" height=\"30\" clip-path=\"url(#c)\"/>",
                                     i % 600);
                             }) +
                    "</svg>";
         },
         2, 2'000},
        {"dashes",
         [](int n) {
             // A single dasharray number serves as both dash and gap, so the pattern repeats every
             // 600 / n units and the line of 600 gets n dashes. With n = 300 dash and gap are 1
             // unit each. The six significant digits keep the tiny lengths of a large n from
             // rounding to zero, which would give a solid line. n must be above zero.
             return open_svg(600, 300) +
                    fmt::format("<path d=\"M0 150H600\" stroke=\"#000\" stroke-dasharray=\"{:.6g}\"/></svg>",
                                300.0 / n);
         },
         300, 1'000'000},
        {"markers",
         [](int n) {
             // marker-mid marks the vertices between the first and the last, so n points give n -
             // 2 arrowheads: 18 for n = 20. The marker has to be in this document for url(#arrow)
             // to resolve.
             return open_svg(600, 300) + "<defs>" + arrowhead +
                    "</defs><polyline fill=\"none\" stroke=\"#000\" "
                    "marker-mid=\"url(#arrow)\" points=\"" +
                    repeated(n, [](int i) { return fmt::format("{},{} ", i % 600, i * 13 % 300); }) +
                    "\"/></svg>";
         },
         20, 20'000},
        {"sharp joins under a far miter limit",
         [](int n) {
             return open_svg(600, 300) +
                    "<path fill=\"none\" stroke=\"#000\" stroke-width=\"4\" "
                    "stroke-miterlimit=\"100000\" d=\"M0 0" +
                    repeated(n,
                             [n](int i) {
                                 // The larger n, the sharper the corners. With n = 20,000 the line
                                 // goes 0.03 sideways over 300 units, so a join is about 10,000
                                 // times as long as the stroke is wide: beyond the usual limit of
                                 // 4, but below the 100000 set here, so it is not cut to a bevel.
                                 // Three decimals are needed to keep the 0.03.
                                 return fmt::format("L{:.3f} {}", 600.0 * (i + 1) / n, i % 2 ? 0 : 300);
                             }) +
                    "\"/></svg>";
         },
         20, 20'000},
        {"nested blend groups",
         [](int n) {
             // All n groups are opened before the one rectangle and closed after it, so they are
             // nested n deep, each blending the result of the one inside it. The two counts must
             // be equal or the document is not well-formed.
             return open_svg(1200, 600) +
                    repeated(n, [](int) { return std::string("<g style=\"mix-blend-mode:multiply\">"); }) +
                    "<rect width=\"1200\" height=\"600\" fill=\"#f80\"/>" +
                    repeated(n, [](int) { return std::string("</g>"); }) + "</svg>";
         },
         2, 200},
        {"full-size shapes faded one by one",
         [](int n) { return full_size_shapes(n, "fill=\"#08f\" opacity=\"0.5\""); }, 3, 200},
        {"full-size shapes of faded paint",
         [](int n) { return full_size_shapes(n, "fill=\"#08f\" fill-opacity=\"0.5\""); }, 3, 200},
        {"full-size shapes blended",
         [](int n) { return full_size_shapes(n, "fill=\"#08f\" style=\"mix-blend-mode:screen\""); }, 3, 200},
        {"full-size shapes under a repeating gradient",
         [](int n) {
             // The radius is a fraction of the shape's box, so 0.01 means 12 units across and 6
             // down, and the gradient repeats about 50 times between the middle and an edge. Every
             // rectangle covers the picture, so all its pixels are worked out n times.
             return open_svg(1200, 600) +
                    "<radialGradient id=\"r\" r=\"0.01\" spreadMethod=\"repeat\"><stop offset=\"0\"/><stop "
                    "offset=\"1\" stop-color=\"#fff\"/></radialGradient>" +
                    repeated(n,
                             [](int) {
                                 return std::string("<rect width=\"1200\" height=\"600\" fill=\"url(#r)\"/>");
                             }) +
                    "</svg>";
         },
         4, 200},
        {"a small raster stretched full size",
         [](int n) {
             return open_svg(1200, 600) +
                    repeated(n,
                             [](int) {
                                 // The images are alike and only 4 by 4 by their header, so their
                                 // data stays short while each is drawn over the whole picture.
                                 // The cost to be seen is the enlarging.
                                 return "<image width=\"1200\" height=\"600\" href=\"" + png_data_url(4, 4) +
                                        "\"/>";
                             }) +
                    "</svg>";
         },
         4, 200},
        {"embedded rasters of many pixels",
         [](int n) {
             return open_svg(600, 300) +
                    repeated(8,
                             [n](int) {
                                 // The count stays at eight and both sides grow, so the pixels
                                 // grow with the square of n: 40,000 an image at 200 and 49
                                 // million at 7,000. The document hardly changes in length,
                                 // because the data holds only a header. The casts suit the
                                 // unsigned parameters, so n must not be negative.
                                 return "<image width=\"60\" height=\"30\" href=\"" +
                                        png_data_url(static_cast<std::uint32_t>(n),
                                                     static_cast<std::uint32_t>(n)) +
                                        "\"/>";
                             }) +
                    "</svg>";
         },
         200, 7'000},
        {"glyphs of a large font",
         [](int n) {
             // The number of letters stays at 2,000 and only their size grows, unlike the entry
             // for glyphs, where the size is steady and the number grows.
             return open_svg(1200, 600) + fmt::format("<text y=\"500\" font-size=\"{}\">", n) +
                    std::string(2'000, 'W') + "</text></svg>";
         },
         12, 900},
        {"an even-odd polygon of many points across the picture",
         [](int n) {
             // Each edge spans the full height, so a row of pixels meets all n of them, the
             // closing edge included. For n = 400 the points are 3 units apart. Under the even-odd
             // rule each crossing switches between inside and outside.
             return open_svg(1200, 600) + "<polygon fill-rule=\"evenodd\" points=\"" +
                    repeated(
                        n,
                        [n](int i) { return fmt::format("{:.2f},{} ", 1200.0 * i / n, i % 2 ? 0 : 600); }) +
                    "\"/></svg>";
         },
         400, 40'000},
        {"a zigzag of a wide stroke",
         [](int n) {
             // The line keeps its 400 corners, 3 units apart, and n is the stroke's width. At
             // 5,000 the stroke is several times wider than the picture, so each segment covers
             // all or much of it.
             return open_svg(1200, 600) +
                    fmt::format("<path fill=\"none\" stroke=\"#000\" stroke-width=\"{}\" d=\"M0 0", n) +
                    repeated(400, [](int i) { return fmt::format("L{} {}", i * 3, i % 2 ? 0 : 600); }) +
                    "\"/></svg>";
         },
         2, 5'000},
        {"arcs of a large radius",
         [](int n) {
             return open_svg(600, 300) +
                    repeated(
                        10,
                        [n](int i) {
                            // The ends stay 10 units apart while the radius is n. The first flag
                            // asks for the longer way round, so nearly the whole circle is drawn:
                            // about 628 units of line for n = 100, most of it outside the picture
                            // when n is large. A radius under 5 could not span the ends, and SVG
                            // has it scaled up.
                            return fmt::format(
                                "<path fill=\"none\" stroke=\"#000\" d=\"M{0} 150A{1} {1} 0 1 1 {2} 150\"/>",
                                i * 50, n, i * 50 + 10);
                        }) +
                    "</svg>";
         },
         100, 10'000'000},
        {"texts of their own font sizes",
         [](int n) {
             return open_svg(600, 300) +
                    repeated(n,
                             [](int i) {
                                 // Sizes go up by a thousandth, from 10.000 to 12.999 for 3,000
                                 // texts, so no two are equal and a glyph kept for one size does
                                 // not serve the next. With fewer than three decimals many would
                                 // print the same.
                                 return fmt::format("<text y=\"20\" font-size=\"{:.3f}\">w</text>",
                                                    10 + i * 0.001);
                             }) +
                    "</svg>";
         },
         4, 3'000},
        {"animated shapes",
         [](int n) {
             // n may be zero here, which leaves only the still rectangle at the end, so the
             // picture is never without a shape.
             return open_svg(600, 300) +
                    repeated(n,
                             [](int i) {
                                 return fmt::format(
                                     "<rect x=\"{}\" width=\"4\" height=\"4\"><animate attributeName=\"y\" "
                                     "values=\"0;290;0\" dur=\"2s\" repeatCount=\"indefinite\"/></rect>",
                                     i % 600);
                             }) +
                    "<rect width=\"9\" height=\"9\"/></svg>";
         },
         0, 5'000},
    };
}

// `scale` multiplies the counts that make each picture costly and must be at least 1, since the
// nested masks end in a reference to number 40 * scale - 1. The result is a list of finished
// documents, all built on each call.
std::vector<SvgPicture> costly_svg_classes(int scale) {
    // A run of line commands with no start: each user writes its own M first. Three of the
    // pictures share it, so a change here alters all three. With a scale of 1 it has 2,000
    // segments.
    const std::string zigzag =
        repeated(2'000 * scale, [](int i) { return fmt::format("L{} {}", i % 600, i * 7 % 300); });
    std::vector<SvgPicture> pictures;
    // One element referred to by many <use>, each giving it a dash, a stroke width and markers of
    // its own.
    pictures.push_back({"referred element restyled by each use",
                        open_svg(600, 300) + "<defs>" + arrowhead + "<path id=\"p\" fill=\"none\" d=\"M0 0" +
                            zigzag + "\"/></defs>" +
                            repeated(60 * scale,
                                     [](int i) {
                                         // The referred path sets no stroke, so it inherits what
                                         // each <use> gives it and cannot be prepared once for
                                         // all: 60 uses of 2,000 segments make 120,000 segments to
                                         // dash. The remainder by 4096 keeps the colour to three
                                         // hex digits, so i = 1 gives #043.
                                         return fmt::format(
                                             "<use href=\"#p\" stroke=\"#{:03x}\" stroke-width=\"{}\" "
                                             "stroke-dasharray=\"0.5 {}\" "
                                             "marker-mid=\"url(#arrow)\"/>",
                                             i * 67 % 4096, 1 + i % 7, 0.25 + i % 3);
                                     }) +
                            "</svg>"});
    // Clip paths applied through masks, nested.
    pictures.push_back({"clip paths through masks",
                        open_svg(600, 300) + "<defs>" +
                            repeated(40 * scale,
                                     [](int i) {
                                         // Mask i holds a rectangle clipped by circle i and masked
                                         // by mask i - 1, so the last mask rests on the whole
                                         // chain. The first has no earlier mask and gets no
                                         // attribute, as a reference to m-1 would name nothing.
                                         // With a scale of 1 the outermost centres are 273 apart,
                                         // less than two radii, so a narrow strip of the shape
                                         // remains.
                                         return fmt::format(
                                             "<clipPath id=\"c{0}\"><circle cx=\"{1}\" cy=\"150\" "
                                             "r=\"140\"/></clipPath><mask id=\"m{0}\">"
                                             "<rect width=\"600\" height=\"300\" fill=\"white\" "
                                             "clip-path=\"url(#c{0})\"{2}/></mask>",
                                             i, 150 + i * 7,
                                             i > 0 ? fmt::format(" mask=\"url(#m{})\"", i - 1) : "");
                                     }) +
                            "</defs><rect width=\"600\" height=\"300\" fill=\"teal\" mask=\"url(#m" +
                            std::to_string(40 * scale - 1) + ")\"/></svg>"});
    // Many texts, each in a font of its own that no system has.
    pictures.push_back(
        {"font look-ups across many texts", open_svg(600, 300) + repeated(3'000 * scale, [](int i) {
                                                // Both family names change with i, so the answer for
                                                // one text cannot serve the next and each needs its
                                                // own search before a fallback is chosen. Sizes go
                                                // from 8 to 20.
                                                return fmt::format(
                                                    "<text x=\"{}\" y=\"{}\" font-family=\"Missing Face {}, "
                                                    "Other {}\" font-size=\"{}\">Ag</text>",
                                                    i % 600, i % 300, i, i * 7, 8 + i % 13);
                                            }) + "</svg>"});
    // Combining marks stacked between zero-width joiners.
    pictures.push_back(
        {"combining marks between zero-width joiners",
         open_svg(600, 300) + "<text y=\"150\" font-size=\"20\">" + repeated(3'000 * scale, [](int i) {
             // Odd pieces are a Latin letter with three marks between two joiners, even ones a
             // Devanagari cluster with a joiner inside. The script thus changes at every piece, so
             // the text cannot be shaped as one uniform run.
             return std::string(i % 2 ? "a\u200D\u0301\u0302\u0303\u200D" : "\u0915\u094D\u200D\u0937\u0301");
         }) + "</text></svg>"});
    // Round joins and caps of a wide stroke over many tiny segments.
    pictures.push_back(
        {"round joins of a wide stroke on tiny segments",
         open_svg(600, 300) +
             "<path fill=\"none\" stroke=\"#000\" stroke-width=\"200\" stroke-linejoin=\"round\" "
             "stroke-linecap=\"round\" d=\"M300 150" +
             repeated(
                 20'000 * scale,
                 [](int i) { return fmt::format("l{} {}", i % 2 ? 0.05 : -0.05, i % 3 ? 0.05 : -0.05); }) +
             "\"/></svg>"});
    // Many rules matched against many elements.
    pictures.push_back(
        {"selector matching",
         open_svg(600, 300) + "<style>" +
             repeated(2'000 * scale,
                      [](int i) {
                          // Doubled braces are how fmt writes a single literal one. With a scale
                          // of 1 there are 2,000 rules and as many rectangles, so trying each rule
                          // on each rectangle makes four million tests.
                          return fmt::format("g g g .c{} > rect:nth-child({}n+1) ~ rect {{ fill: #{:03x} }} ",
                                             i, i % 5 + 1, i * 37 % 4096);
                      }) +
             "</style><g><g><g>" +
             repeated(2'000 * scale,
                      [](int i) {
                          // The rectangles are siblings inside three nested groups, which supply
                          // the ancestors that "g g g" asks for, and their large number gives the
                          // sibling and nth-child parts long lists to count. Each row holds 600,
                          // and rows are 5 apart.
                          return fmt::format(
                              "<rect class=\"c{}\" x=\"{}\" y=\"{}\" width=\"4\" height=\"4\"/>", i, i % 600,
                              i / 600 * 5);
                      }) +
             "</g></g></g></svg>"});
    // A style sheet's fill over shapes that say fill="none": the sheet wins, every outline filled.
    pictures.push_back({"a sheet's fill over fill=none",
                        open_svg(600, 300) + "<style>path { fill: #08f; fill-rule: evenodd }</style>" +
                            repeated(40 * scale,
                                     [&](int i) {
                                         // Only the starting x differs, as the shared zigzag uses
                                         // absolute coordinates. The line crosses itself many
                                         // times, so filling it by the even-odd rule costs far
                                         // more than the unfilled outline that the attribute asks
                                         // for.
                                         return fmt::format(
                                             "<path fill=\"none\" stroke=\"#000\" d=\"M{} 0{}\"/>", i,
                                             zigzag);
                                     }) +
                            "</svg>"});
    // Marker content that inherits a wide stroke and a large font from each shape it marks.
    pictures.push_back(
        {"marker content inheriting stroke and font size",
         open_svg(600, 300) +
             "<defs><marker id=\"m\" markerWidth=\"40\" markerHeight=\"40\" refX=\"20\" refY=\"20\" "
             "overflow=\"visible\"><path d=\"M0 0L40 20L0 40z\"/><text y=\"20\">label</text>"
             "</marker></defs><path fill=\"none\" stroke=\"#000\" stroke-width=\"30\" "
             "font-size=\"60\" marker-mid=\"url(#m)\" d=\"M0 0" +
             zigzag + "\"/></svg>"});
    // One long run of text.
    pictures.push_back(
        {"one long text run",
         open_svg(600, 300) + "<text y=\"150\" font-size=\"12\">" + repeated(100'000 * scale, [](int i) {
             // The pieces are single letters with no space between them, so there is no word
             // boundary at which the run could be divided.
             return std::string(1, static_cast<char>('a' + i % 26));
         }) + "</text></svg>"});
    // A gradient of seven thousand stops.
    pictures.push_back(
        {"a gradient of 7000 stops",
         open_svg(600, 300) + "<linearGradient id=\"g\">" + repeated(7'000 * scale, [scale](int i) {
             // The divisor is the same 7000 * scale as the repeat count, so offsets rise evenly
             // and stay below 1; changing one number means changing the other. It is a double, as
             // integer division would make every offset 0. The LL keeps the colour product from
             // overflowing an int.
             return fmt::format("<stop offset=\"{}\" stop-color=\"#{:06x}\"/>", i / (7000.0 * scale),
                                i * 2654435LL % 0xffffff);
         }) + "</linearGradient><rect width=\"600\" height=\"300\" fill=\"url(#g)\"/></svg>"});
    return pictures;
}

}  // namespace quirevane::test_support
