#include "svg_pictures.hpp"

#include <fmt/format.h>

namespace quirevane::test_support {
namespace {

std::string open_svg(int width, int height) {
    return fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\">",
        width, height);
}

std::string repeated(int count, const std::function<std::string(int)>& part) {
    std::string text;
    for (int i = 0; i < count; ++i) text += part(i);
    return text;
}

// A curved outline of `curves` cubic segments around (x, y), as icon and logo paths are.
std::string curved_path(double x, double y, double size, int curves) {
    std::string data = fmt::format("M{} {}", x, y);
    for (int i = 0; i < curves; ++i)
        data += fmt::format("c{} {} {} {} {} {}", size / 4, -size / 8, size / 2, size / 8,
                            (i % 2 ? -1 : 1) * size / 6, size / (curves + 1));
    return data + "z";
}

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
    for (int i = 1; i < 10; ++i)
        svg += fmt::format("<line class=\"grid\" x1=\"40\" y1=\"{0}\" x2=\"{1}\" y2=\"{0}\"/>",
                           i * height / 10, width - 10);
    for (int i = 1; i < 12; ++i)
        svg += fmt::format("<line class=\"grid\" x1=\"{0}\" y1=\"10\" x2=\"{0}\" y2=\"{1}\"/>",
                           40 + i * (width - 50) / 12, height - 20);
    svg += fmt::format(
        "<line x1=\"40\" y1=\"{0}\" x2=\"{1}\" y2=\"{0}\" stroke=\"#333\" marker-end=\"url(#arrow)\"/>"
        "<line x1=\"40\" y1=\"{0}\" x2=\"40\" y2=\"8\" stroke=\"#333\" marker-end=\"url(#arrow)\"/>",
        height - 20, width - 8);
    for (int s = 0; s < series; ++s) {
        std::string line;
        for (int p = 0; p < points; ++p)
            line +=
                fmt::format("{},{} ", 40 + p * (width - 50) / points, 20 + (p * 37 + s * 53) % (height - 50));
        svg +=
            fmt::format("<g{}><polyline class=\"s{}\" fill=\"none\" stroke-width=\"2\" points=\"{}\"/></g>",
                        shaded ? " opacity=\"0.8\"" : "", s % 3, line);
    }
    for (int i = 0; i < 12; ++i)
        svg += fmt::format("<text x=\"{}\" y=\"{}\">Q{} 20{}</text>", 40 + i * (width - 50) / 12, height - 6,
                           i % 4 + 1, 20 + i / 4);
    return svg + "<text x=\"50\" y=\"20\">Sales by quarter</text></svg>";
}

}  // namespace

std::vector<SvgPicture> ordinary_svg_pictures() {
    std::vector<SvgPicture> pictures;
    pictures.push_back({"icon", open_svg(24, 24) + "<path d=\"" + curved_path(4, 4, 16, 8) +
                                    "\" fill=\"#345\"/>"
                                    "<circle cx=\"12\" cy=\"12\" r=\"3\" fill=\"#fff\"/></svg>"});
    pictures.push_back(
        {"logo", open_svg(240, 80) +
                     "<defs><linearGradient id=\"g\" x2=\"1\"><stop offset=\"0\" stop-color=\"#08f\"/>"
                     "<stop offset=\"0.5\" stop-color=\"#0cf\"/><stop offset=\"1\" stop-color=\"#0fc\"/>"
                     "</linearGradient><linearGradient id=\"h\" href=\"#g\" y2=\"1\"/></defs>" +
                     repeated(12,
                              [](int i) {
                                  return fmt::format("<path d=\"{}\" fill=\"url(#{})\"/>",
                                                     curved_path(10 + i * 6, 10, 40, 30), i % 2 ? "g" : "h");
                              }) +
                     "<text x=\"90\" y=\"50\" font-size=\"28\" fill=\"#123\">Quirevane</text></svg>"});
    pictures.push_back(
        {"sprite sheet",
         open_svg(640, 400) + "<defs>" +
             repeated(200,
                      [](int i) {
                          return fmt::format(
                              "<symbol id=\"i{}\" viewBox=\"0 0 24 24\"><path d=\"{}\"/>"
                              "<path d=\"{}\" fill=\"#fff\"/></symbol>",
                              i, curved_path(2, 2, 20, 12), curved_path(8, 8, 8, 6));
                      }) +
             "</defs>" +
             repeated(200,
                      [](int i) {
                          return fmt::format(
                              "<use href=\"#i{}\" x=\"{}\" y=\"{}\" width=\"24\" height=\"24\"/>", i,
                              i % 20 * 32, i / 20 * 32);
                      }) +
             "</svg>"});
    pictures.push_back({"chart with a dashed grid and arrowheads", chart(600, 300, 3, 100, false)});
    pictures.push_back({"wide chart with shaded series", chart(1200, 600, 3, 300, true)});
    pictures.push_back(
        {"diagram", open_svg(800, 600) + "<defs>" + arrowhead + "</defs>" + repeated(20, [](int i) {
                        return fmt::format(
                            "<g><rect x=\"{0}\" y=\"{1}\" width=\"120\" height=\"50\" rx=\"8\" "
                            "fill=\"#eef\" stroke=\"#447\"/><text x=\"{2}\" y=\"{3}\">Step {4}: "
                            "check the input</text></g>",
                            i % 5 * 160, i / 5 * 140, i % 5 * 160 + 10, i / 5 * 140 + 30, i + 1);
                    }) + repeated(25, [](int i) {
                        return fmt::format(
                            "<path d=\"M{} {}C{} {} {} {} {} {}\" fill=\"none\" stroke=\"#447\" "
                            "stroke-dasharray=\"6 3\" marker-end=\"url(#arrow)\"/>",
                            i % 5 * 160 + 120, i / 5 * 140 + 25, i % 5 * 160 + 140, i / 5 * 140 + 25,
                            i % 5 * 160 + 140, i / 5 * 140 + 90, i % 5 * 160 + 160, i / 5 * 140 + 95);
                    }) + "</svg>"});
    return pictures;
}

std::vector<GrowingSvgFactor> growing_svg_factors() {
    return {
        {"elements",
         [](int n) {
             return open_svg(600, 300) +
                    repeated(n,
                             [](int i) {
                                 return fmt::format("<rect x=\"{}\" y=\"{}\" width=\"3\" height=\"3\"/>",
                                                    i % 600, i / 600 % 300);
                             }) +
                    "</svg>";
         },
         500, 100'000},
        {"path vertices",
         [](int n) {
             return open_svg(600, 300) + "<path fill=\"none\" stroke=\"#000\" d=\"M0 0" +
                    repeated(n, [](int i) { return fmt::format("L{} {}", i % 600, i * 7 % 300); }) +
                    "\"/></svg>";
         },
         2'000, 200'000},
        {"glyphs",
         [](int n) {
             return open_svg(600, 300) + "<text x=\"0\" y=\"20\" font-size=\"12\">" +
                    repeated(n, [](int i) { return std::string(1, static_cast<char>('a' + i % 26)); }) +
                    "</text></svg>";
         },
         1'000, 100'000},
        {"text spans",
         [](int n) {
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
                                 return fmt::format("<stop offset=\"{}\" stop-color=\"#{:06x}\"/>",
                                                    static_cast<double>(i) / n, i * 2654435 % 0xffffff);
                             }) +
                    "</linearGradient><rect width=\"600\" height=\"300\" fill=\"url(#g)\"/></svg>";
         },
         10, 100'000},
        {"gradient chain depth",
         [](int n) {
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
                                 return fmt::format("L{:.2f} {}", 600.0 * (i + 1) / n, i % 2 ? 140 : 160);
                             }) +
                    "\"/><text font-size=\"8\"><textPath href=\"#p\">" + std::string(300, 'x') +
                    "</textPath></text></svg>";
         },
         20, 20'000},
        {"uses of a clip path made of text",
         [](int n) {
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
             return open_svg(600, 300) +
                    fmt::format("<path d=\"M0 150H600\" stroke=\"#000\" stroke-dasharray=\"{:.6g}\"/></svg>",
                                300.0 / n);
         },
         300, 1'000'000},
        {"markers",
         [](int n) {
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
                                 return fmt::format("L{:.3f} {}", 600.0 * (i + 1) / n, i % 2 ? 0 : 300);
                             }) +
                    "\"/></svg>";
         },
         20, 20'000},
        {"nested blend groups",
         [](int n) {
             return open_svg(1200, 600) +
                    repeated(n, [](int) { return std::string("<g style=\"mix-blend-mode:multiply\">"); }) +
                    "<rect width=\"1200\" height=\"600\" fill=\"#f80\"/>" +
                    repeated(n, [](int) { return std::string("</g>"); }) + "</svg>";
         },
         2, 200},
        {"animated shapes",
         [](int n) {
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

}  // namespace quirevane::test_support
