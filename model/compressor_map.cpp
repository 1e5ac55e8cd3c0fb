#include "model/compressor_map.h"

#include <algorithm>

#include "model/error.h"
#include "turbo/map_file.h"

namespace ec::model {

std::vector<MapLine> read_map_lines(const std::string& path) {
  std::vector<turbo::MapFileLine> read;
  if (const auto e = turbo::read_map_file(path, read)) throw Error(datafile::message(*e));
  std::vector<MapLine> lines;
  for (turbo::MapFileLine& l : read) lines.push_back({l.speed, std::move(l.points)});
  return lines;
}

std::optional<std::vector<MapLine>> readable_map_lines(const std::string& path) {
  try {
    return read_map_lines(path);
  } catch (const Error&) {
    return std::nullopt;
  }
}

CompressorMap compressor_map(const std::vector<MapLine>& lines) {
  CompressorMap map;
  // The pooled axis: every point in file order, then sorted by a stable
  // sort, as the library pools it; equal ratios keep their file order.
  struct Pooled {
    double ratio;
    std::size_t line;
  };
  std::vector<Pooled> pooled;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const MapLine& l = lines[k];
    double lo = 1e300, hi = -1e300, surge_flow = 0;
    for (const auto& [ratio, value] : l.points) {
      lo = std::min(lo, ratio);
      if (ratio > hi) {
        hi = ratio;
        surge_flow = value;
      }
      pooled.push_back({ratio, k});
    }
    map.speeds.push_back(l.speed);
    map.line_ratio_min.push_back(lo);
    map.line_ratio_max.push_back(hi);
    map.points.push_back(l.points);
    map.surge_flow.push_back(surge_flow);
    map.surge_ratio.push_back(hi);
    map.choke_ratio.push_back(lo);
    map.measured.push_back(true);
    map.ratio_max = std::max(map.ratio_max, hi);
  }
  std::stable_sort(pooled.begin(), pooled.end(), [](const Pooled& a, const Pooled& b) { return a.ratio < b.ratio; });
  map.first_position.assign(lines.size(), pooled.size());
  map.last_position.assign(lines.size(), 0);
  for (std::size_t n = 0; n < pooled.size(); ++n) {
    map.ratios.push_back(pooled[n].ratio);
    const std::size_t k = pooled[n].line;
    map.first_position[k] = std::min(map.first_position[k], n);
    map.last_position[k] = std::max(map.last_position[k], n);
  }
  if (!lines.empty()) {
    map.measured_speed_min = lines.front().speed;
    map.measured_speed_max = lines.back().speed;
  }
  return map;
}

CompressorMap read_compressor_map(const std::string& path) {
  return compressor_map(read_map_lines(path));
}

MapPosition map_position(const CompressorMap& map, double speed, double ratio) {
  MapPosition m;
  const auto& z = map.speeds;
  if (z.empty()) return m;
  // Lines i0 = i - 1 and i of the lookup's bracket: i the first line with
  // N <= Z(i), counted from 0 here.
  const std::size_t i = static_cast<std::size_t>(std::lower_bound(z.begin(), z.end(), speed) - z.begin());
  m.below_slowest = i == 0;
  m.above_fastest = i == z.size();
  // Column j0: the last pooled position whose ratio lies below the operating one.
  const std::size_t j = static_cast<std::size_t>(std::lower_bound(map.ratios.begin(), map.ratios.end(), ratio) -
                                                 map.ratios.begin());
  if (m.below_slowest || m.above_fastest || j == 0) {
    m.off_line = true;
  } else {
    const std::size_t j0 = j - 1, lo = i - 1;
    m.off_line = j0 < map.first_position[lo] || j0 > map.last_position[lo];
  }
  // The surge flow with the lookup's weights: bilinear between the lines,
  // the last line above it, the first line at or below it.
  if (m.above_fastest) {
    m.surge_flow = map.surge_flow.back();
  } else if (m.below_slowest) {
    m.surge_flow = map.surge_flow.front();
  } else {
    // w = (N - Z(i0)) / (Z(i) - Z(i0))
    const double w = (speed - z[i - 1]) / (z[i] - z[i - 1]);
    m.surge_flow = map.surge_flow[i - 1] + w * (map.surge_flow[i] - map.surge_flow[i - 1]);
  }
  return m;
}

bool in_surge(const MapPosition& m, double flow) { return flow < m.surge_flow; }

}  // namespace ec::model
