// The compressor flow map as the host sees it, read from komdat.dat: its
// speed lines and their pressure-ratio ranges. The library ends the process
// above the map's largest pressure ratio, and falls back to other lines or
// a default flow outside them; this tells the model where those edges are.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ec::model {

struct CompressorMap {
  std::vector<double> speeds;                      // corrected speed of each line, rev/s at 298 K
  std::vector<double> line_ratio_min, line_ratio_max;
  std::vector<double> ratios;                      // every point's pressure ratio, ascending
  // The points of each line as (pressure ratio, corrected volume flow m3/s).
  std::vector<std::vector<std::pair<double, double>>> points;
  double ratio_max = 0;                            // largest pressure ratio of any line
};

// Reads komdat.dat by its list-directed layout (values separated by blanks,
// commas or line ends; the rest of a statement's last line skipped; D
// exponents); empty when the file cannot be read.
std::optional<CompressorMap> read_compressor_map(const std::string& path);

// Where an operating point lies relative to the map.
struct MapPosition {
  bool below_slowest = false, above_fastest = false;
  bool above_line = false;    // pressure ratio above the surge end of its speed line
  bool off_line = false;      // the lookup's lower corner has no data: it moves to another line
  double line_ratio_max = 0;  // surge end of the speed line, interpolated between its two lines
};

MapPosition map_position(const CompressorMap& map, double speed, double ratio);

}  // namespace ec::model
