// Line plots and bar charts as self-contained SVG documents, drawn without
// any program of their own.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ec::plots {

// One line of a plot: its name (also its id in the SVG) and its points.
struct Series {
  std::string name;
  std::string colour;
  std::vector<double> x, y;
};

// A vertical marker line at x with its label (also its id, "marker LABEL").
struct Marker {
  double x = 0;
  std::string label;
};

// One panel of a plot, with its own axes.
struct Panel {
  std::string title, x_label, y_label;
  std::vector<Series> series;
  bool log_x = false, log_y = false;
  std::vector<Marker> markers;
};

// An SVG document of panels stacked from top to bottom.
std::string svg_plot(const std::string& title, const std::vector<Panel>& panels);

// A horizontal bar chart, one bar (id "bar NAME") per value.
std::string svg_bars(const std::string& title, const std::string& value_label,
                     const std::vector<std::pair<std::string, double>>& bars);

}  // namespace ec::plots
