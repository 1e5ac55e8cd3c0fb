// The read statements of a compressor map file (komdat.dat, etadat.dat):
// [NL]; then per line [Z, NPk] and NPk times [X, S]. The library's grid
// and the engine model's view of the map are both built from these lines,
// so that both read a file alike.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/list_input.h"

namespace ec::turbo {

inline constexpr int max_lines = 69;    // speed lines per map
inline constexpr int max_points = 483;  // points of all lines together
inline constexpr double missing_value = -1;  // fill value of an entry without data
inline constexpr int map_unit = 10;

// One speed line as read: its speed and its points (pressure ratio, value)
// in file order. A null value leaves missing_value in its place.
struct MapFileLine {
  double speed = missing_value;
  std::vector<std::pair<double, double>> points;
};

// Reads the map file `name` into `lines`. A line count of 0 or below gives
// no lines, a point count of 0 or below a line without points; a null point
// count repeats the previous line's (0 for the first). More than max_lines
// lines or max_points points in all is a failure.
std::optional<datafile::Error> read_map_file(std::string_view name, std::vector<MapFileLine>& lines);

}  // namespace ec::turbo
