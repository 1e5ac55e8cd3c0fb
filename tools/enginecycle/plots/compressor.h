// The compressor map's measured lines for plots: speed-line labels and the
// isentropic efficiency over the map as contours between the lines.
#pragma once

#include <string>
#include <vector>

#include "model/compressor_map.h"
#include "plots/contours.h"

namespace ec::plots {

// The measured speed lines as a mesh over (corrected flow, pressure
// ratio): a row per flow line with an efficiency line of the same speed,
// `per_line` points evenly spaced in pressure ratio along it, the
// efficiency interpolated at each.
Mesh efficiency_mesh(const std::vector<model::MapLine>& flow, const std::vector<model::MapLine>& efficiency,
                     std::size_t per_line = 16);

// gnuplot data of labelled contours: `lines` as blocks of "x y" lines
// separated by blank lines, `labels` as "x y text" lines.
struct ContourData {
  std::string lines, labels;
};
ContourData contour_data(const LabelledContours& contours);

}  // namespace ec::plots
