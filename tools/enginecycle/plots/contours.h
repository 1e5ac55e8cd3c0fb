// Contour lines over a mesh of points, for the plots gnuplot draws: lines
// only through cells whose corners all have a value, and their labels
// placed apart from each other and from the plot's border, each line cut
// where its label sits.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace ec::plots {

// A mesh of rows x cols nodes, row-major: node (r, c) at (x, y) with value
// z; a NaN z is a node without a value, and no contour crosses a cell that
// touches it.
struct Mesh {
  std::size_t rows = 0, cols = 0;
  std::vector<double> x, y, z;
};

// About `count` round levels over the finite values of the mesh.
std::vector<double> contour_levels(const Mesh& mesh, int count);

struct ContourLine {
  double level = 0;
  std::vector<std::pair<double, double>> points;
};

// The contour lines of `mesh` at `levels` (linear along the cell edges).
std::vector<ContourLine> contour_lines(const Mesh& mesh, const std::vector<double>& levels);

// The plot area a label is placed in: data ranges and its size in px.
struct Area {
  double x_lo, x_hi, y_lo, y_hi;
  double width_px, height_px;
  double font_px = 9;
};

struct ContourLabel {
  double x = 0, y = 0;
  std::string text;
};

struct LabelledContours {
  std::vector<ContourLine> lines;  // cut where the labels sit
  std::vector<ContourLabel> labels;
};

// One label per line long enough to carry it, where the line is farthest
// from the border and the label overlaps no other; the text of a level has
// the decimals the levels' step needs.
// `taken`: labels already on the plot (centred on their position) that
// the contour labels keep clear of.
LabelledContours label_contours(const std::vector<ContourLine>& lines, const std::vector<double>& levels,
                                const Area& area, const std::vector<ContourLabel>& taken = {});

}  // namespace ec::plots
