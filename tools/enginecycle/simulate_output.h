// Files written by `simulate --out DIR`: the crank-angle trace and the cycle
// history as CSV, and plots as self-contained SVG.
#pragma once

#include <string>
#include <vector>

#include "simulate_model.h"

namespace ec::simulate {

// One line of a plot: its name (also its id in the SVG) and its points.
struct Series {
  std::string name;
  std::string colour;
  std::vector<double> x, y;
};

// One panel of a plot, with its own axes.
struct Panel {
  std::string title, x_label, y_label;
  std::vector<Series> series;
  bool log_x = false, log_y = false;
};

// An SVG document of panels stacked from top to bottom.
std::string svg_plot(const std::string& title, const std::vector<Panel>& panels);

std::string trace_csv(const std::vector<Sample>& trace);
std::string cycles_csv(const std::vector<CycleFigures>& cycles);

// Writes trace.csv, cycles.csv, pressure_hrr.svg, logp_logv.svg and
// convergence.svg into `dir` (created if needed); an error message, empty on
// success.
std::string write_outputs(const std::string& dir, const RunResult& run);

}  // namespace ec::simulate
