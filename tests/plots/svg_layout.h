// What a plot's SVG shows, read back for layout checks: every text with an
// estimate of its box on the canvas, and the drawn shapes, for the tool's
// own SVG and for gnuplot's.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ectest {

using Pt = std::pair<double, double>;

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Text {
  std::string text;  // trimmed, entities resolved
  std::string cls;   // its class attribute
  std::string anchor;
  double size = 12;
  double x = 0, y = 0;  // anchor point on the canvas
  Box box;           // estimated from the font size and the length
  int plot = 0;      // gnuplot: the plot (gnuplot_plot_N) it belongs to, 0 outside
};

struct Svg {
  double width = 0, height = 0;
  std::vector<Text> texts;
  std::map<std::string, std::vector<Pt>> polylines;  // by id
  std::vector<std::string> ids;                       // every id, in order
  std::vector<Pt> circles;                            // centres
  std::map<std::string, Box> rects;                   // rects with an id
  std::size_t arrows = 0;                             // paths of class "arrow"
  std::vector<std::pair<Pt, Pt>> dashed;              // dashed lines (marker lines)
  // gnuplot: per plot, the polylines of its paths and the points it marks
  std::map<int, std::vector<std::vector<Pt>>> plot_paths;
  std::map<int, std::vector<Pt>> plot_marks;
  std::vector<std::vector<Pt>> paths;  // every path outside the plots (border, ticks)
};

Svg read_svg(const std::string& doc);

bool overlap(const Box& a, const Box& b, double tolerance = 1);

// Problems of the layout: a text whose box leaves the canvas, two texts
// whose boxes overlap; empty when there are none.
std::vector<std::string> layout_problems(const Svg& svg);

// gnuplot: the plot whose legend entry reads `title`; 0 when none.
int plot_titled(const Svg& svg, const std::string& title);

// gnuplot: the frame of the plot area (the largest closed rectangle drawn).
Box frame_of(const Svg& svg);

// Distance from `p` to the segment a-b.
double distance(const Pt& p, const Pt& a, const Pt& b);

// A segment a-b passes through the box.
bool crosses(const Pt& a, const Pt& b, const Box& box);

}  // namespace ectest
