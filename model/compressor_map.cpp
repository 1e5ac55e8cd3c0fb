#include "model/compressor_map.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace ec::model {

std::optional<CompressorMap> read_compressor_map(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  // One read statement: `count` values from the next lines, the rest of
  // its last line skipped.
  auto statement = [&in](std::size_t count) -> std::optional<std::vector<double>> {
    std::vector<double> values;
    std::string line;
    while (values.size() < count && std::getline(in, line)) {
      std::replace(line.begin(), line.end(), ',', ' ');
      std::replace(line.begin(), line.end(), 'D', 'E');
      std::replace(line.begin(), line.end(), 'd', 'e');
      std::istringstream words(line);
      std::string w;
      while (values.size() < count && words >> w) {
        double v = 0;
        const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
        if (ec != std::errc() || end != w.data() + w.size()) return std::nullopt;
        values.push_back(v);
      }
    }
    if (values.size() < count) return std::nullopt;
    return values;
  };
  const auto nl = statement(1);
  if (!nl || (*nl)[0] < 1) return std::nullopt;
  CompressorMap map;
  for (int line = 0; line < static_cast<int>((*nl)[0]); ++line) {
    const auto head = statement(2);
    if (!head || (*head)[1] < 1) return std::nullopt;
    double lo = 1e300, hi = -1e300;
    map.points.emplace_back();
    for (int p = 0; p < static_cast<int>((*head)[1]); ++p) {
      const auto point = statement(2);
      if (!point) return std::nullopt;
      lo = std::min(lo, (*point)[0]);
      hi = std::max(hi, (*point)[0]);
      map.ratios.push_back((*point)[0]);
      map.points.back().emplace_back((*point)[0], (*point)[1]);
    }
    map.speeds.push_back((*head)[0]);
    map.line_ratio_min.push_back(lo);
    map.line_ratio_max.push_back(hi);
    map.ratio_max = std::max(map.ratio_max, hi);
  }
  std::sort(map.ratios.begin(), map.ratios.end());
  return map;
}

MapPosition map_position(const CompressorMap& map, double speed, double ratio) {
  MapPosition m;
  const auto& z = map.speeds;
  // Lines i0 (below or at) and i (above) of the lookup's bracket.
  const std::size_t i = static_cast<std::size_t>(std::lower_bound(z.begin(), z.end(), speed) - z.begin());
  m.below_slowest = speed <= z.front();
  m.above_fastest = speed > z.back();
  const std::size_t hi = std::min(i, z.size() - 1), lo = i > 0 ? i - 1 : 0;
  const double w = z[hi] > z[lo] ? std::clamp((speed - z[lo]) / (z[hi] - z[lo]), 0.0, 1.0) : 0.0;
  m.line_ratio_max = map.line_ratio_max[lo] + w * (map.line_ratio_max[hi] - map.line_ratio_max[lo]);
  m.above_line = ratio > m.line_ratio_max;
  // The lookup reads the lower line at the largest pooled ratio below the
  // operating point; it moves to another line when that line has no data
  // there (outside the line's own range of ratios).
  const auto j = std::lower_bound(map.ratios.begin(), map.ratios.end(), ratio);
  if (m.below_slowest || m.above_fastest || j == map.ratios.begin()) {
    m.off_line = true;
  } else {
    const double x0 = *(j - 1);
    m.off_line = x0 < map.line_ratio_min[lo] || x0 > map.line_ratio_max[lo];
  }
  return m;
}

}  // namespace ec::model
