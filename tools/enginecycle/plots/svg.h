// Line plots and bar charts as self-contained SVG documents, drawn without
// any program of their own. Axis labels read "quantity, unit".
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ec::plots {

// One line of a plot: its name (also its id in the SVG and its legend
// entry "legend NAME") and its points.
struct Series {
  std::string name;
  std::string colour;
  std::vector<double> x, y;
  bool right_axis = false;  // drawn against the panel's right axis (y2_label)
  double dots = 0;          // radius of a dot at every point, px; 0: none
  bool arrows = false;      // an arrowhead on every segment, pointing from one point to the next
  bool line = true;         // the points joined by a line
};

// A vertical marker line at x with its label (also its id, "marker LABEL").
struct Marker {
  double x = 0;
  std::string label;
};

// One panel of a plot, with its own axes; the right axis only when a
// series is drawn against it.
struct Panel {
  std::string title, x_label, y_label, y2_label;
  std::vector<Series> series;
  bool log_x = false, log_y = false;
  bool integer_x = false;  // ticks on whole numbers only (a count such as cycles)
  std::vector<Marker> markers;
};

// An SVG document of panels stacked from top to bottom.
std::string svg_plot(const std::string& title, const std::vector<Panel>& panels);

// One bar of a bar chart: one part, or several stacked (each its own
// colour, named in the legend below the bars).
struct Bar {
  std::string name;
  std::vector<std::pair<std::string, double>> parts;
};

// A horizontal bar chart, one bar (id "bar NAME") per entry, each part of a
// stacked bar with the id "part NAME"; the totals written beside the bars
// with one precision throughout.
std::string svg_bars(const std::string& title, const std::string& value_label, const std::vector<Bar>& bars);

// Width of `text` in px at `size` as the plots reserve it: an upper
// estimate for a sans-serif font.
double text_width(const std::string& text, double size);

}  // namespace ec::plots
