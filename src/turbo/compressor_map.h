// Compressor maps: lines of constant corrected speed, each a list of
// (pressure ratio, value) points, pooled into one rectangular grid over
// speed and pressure ratio with missing entries, and looked up with
// fallbacks to neighbouring lines where the grid has no data.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "turbo/map_file.h"

namespace ec::turbo {

// Lines k = 1..lines and axis positions n = 1..points, stored from index 0.
// An entry is present when > 0 and missing when < 0; an entry of exactly 0
// is neither. Positions outside 1..lines, 1..points are missing.
struct MapGrid {
  std::string file;
  int lines = 0;   // NL
  int points = 0;  // NP
  bool speeds_ascending = false;  // Z(1) <= Z(2) <= ... <= Z(NL): the speed bracket may bisect
  std::array<double, max_lines> Z;                               // corrected speed of line k, rev/s at 298 K
  std::array<double, max_points> X;                              // pooled pressure-ratio axis, ascending
  std::array<std::array<double, max_points>, max_lines> S;       // S[k-1][n-1]: value of line k at X(n)
};

// The grid read from `file` (unit 10) in the working directory. A file with
// more lines or points than the grid holds is rejected as fatal.
MapGrid mapread(std::string_view file);

// S(k, n), counting from 1; missing_value outside the grid.
double map_value(const MapGrid& grid, int k, int n);

// The map value at corrected speed N and pressure ratio Pi. Where the
// lookup has to move to another line, N is replaced by that line's speed.
// A pressure ratio above the map's largest ends the process with a message
// naming the map file and both pressure ratios.
double maplookup(const MapGrid& grid, double& N, double Pi);

}  // namespace ec::turbo
