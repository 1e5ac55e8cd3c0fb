/*
 * Runs a map file's read statements in order on one loaded file, each count setting how many reads
 * follow; the first failure returns at once, leaving in `lines` what was read so far.
 */
#include "turbo/map_file.h"

#include <cstdint>

namespace ec::turbo {

std::optional<datafile::Error> read_map_file(std::string_view name, std::vector<MapFileLine>& lines) {
  lines.clear();
  datafile::File f;
  if (auto e = datafile::load(name, map_unit, f)) return e;
  std::int32_t count = 0;
  if (auto e = datafile::read_statement(f, {&count})) return e;
  if (count > max_lines) return datafile::error(f, "more than 69 speed lines");

  int n = 0;                      // points read so far
  std::int32_t line_points = 0;   // kept from line to line, as a null value leaves it
  for (std::int32_t k = 0; k < count; ++k) {
    MapFileLine& line = lines.emplace_back();
    if (auto e = datafile::read_statement(f, {&line.speed, &line_points})) return e;
    // Subtracting keeps a huge count from overflowing n + line_points; with 480 points read, 3
    // more pass and 4 fail.
    if (line_points > max_points - n) return datafile::error(f, "more than 483 map points");
    for (std::int32_t p = 0; p < line_points; ++p, ++n) {
      auto& [ratio, value] = line.points.emplace_back(missing_value, missing_value);
      if (auto e = datafile::read_statement(f, {&ratio, &value})) return e;
    }
  }
  return std::nullopt;
}

}  // namespace ec::turbo
