// A compressor map file (komdat.dat, etadat.dat) as lines of constant
// corrected speed, and the flow map as the library's lookup sees it: the
// lines pooled over one ascending axis of pressure ratios, each line
// present from its first to its last pooled position. The library ends the
// process above the map's largest pressure ratio, moves to another line
// where its lower bracketing line has no data (and gives a default flow when
// that move raises the speed); this tells the model where those edges are,
// and where the measured surge line lies.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ec::model {

// One speed line of a map file: corrected speed in rev/s at 298 K and its
// points (pressure ratio, map value) in file order.
struct MapLine {
  double speed = 0;
  std::vector<std::pair<double, double>> points;
};

// Reads a map file with the library's own reader (the same list-directed
// rules, the same read statements and capacity), so that the model reads
// every file the library reads and refuses every file it refuses. A point
// left null reads as -1, as in the library's grid. Error, the library's
// message ("input conversion error, unit 10, file PATH"), when the library
// would refuse the file.
std::vector<MapLine> read_map_lines(const std::string& path);

// The same, for what only shows the map (plots): none when the library
// would refuse the file.
std::optional<std::vector<MapLine>> readable_map_lines(const std::string& path);

struct CompressorMap {
  std::vector<double> speeds;                      // corrected speed of each line, rev/s at 298 K
  std::vector<double> line_ratio_min, line_ratio_max;
  std::vector<double> ratios;                      // every point's pressure ratio, ascending (the pooled axis)
  // Pooled positions (0-based) of each line's first and last point: the
  // lookup has data for the line from the one to the other.
  std::vector<std::size_t> first_position, last_position;
  // The points of each line as (pressure ratio, corrected volume flow m3/s).
  std::vector<std::vector<std::pair<double, double>>> points;
  // The measured surge end of each line: its flow and pressure ratio. For a
  // map as measured, the point of the line's largest pressure ratio.
  std::vector<double> surge_flow, surge_ratio;
  std::vector<double> choke_ratio;                 // each line's measured (or derived) choke end
  double ratio_max = 0;                            // largest pressure ratio of any line
  // Slowest and fastest measured line (a prepared map has lines below).
  double measured_speed_min = 0, measured_speed_max = 0;
  bool prepared = false;                           // lines extended and inserted by map preparation
  std::vector<bool> measured;                      // per line: a line of the measured map
};

// The flow map from its lines, each line's surge end at its largest ratio.
CompressorMap compressor_map(const std::vector<MapLine>& lines);

// The flow map of a file as read_map_lines reads it; Error as there.
CompressorMap read_compressor_map(const std::string& path);

// Where an operating point lies relative to the map, by the lookup's own
// bracketing: the lines i0 < N <= i, and the largest pooled ratio below the
// operating ratio.
struct MapPosition {
  bool below_slowest = false;  // at or below the first line: the lookup moves up (default flow below it)
  bool above_fastest = false;  // above the last line: the lookup moves down to it
  bool off_line = false;       // the lower line has no data at the lookup's column: it moves to another line
  // The measured surge flow at this speed, interpolated between the two
  // lines with the weight the lookup gives them (the last line above it).
  double surge_flow = 0;
};

MapPosition map_position(const CompressorMap& map, double speed, double ratio);

// The corrected flow the lookup gave lies left of the measured surge line.
bool in_surge(const MapPosition& m, double flow);

}  // namespace ec::model
