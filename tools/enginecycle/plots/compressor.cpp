#include "plots/compressor.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace ec::plots {

namespace {

// y at x by linear interpolation over points sorted by x; NaN outside them.
double interpolate(const std::vector<std::pair<double, double>>& xy, double x) {
  if (xy.empty() || x < xy.front().first - 1e-9 || x > xy.back().first + 1e-9) return NAN;
  const auto hi = std::lower_bound(xy.begin(), xy.end(), x, [](const auto& p, double v) { return p.first < v; });
  if (hi == xy.begin()) return hi->second;
  if (hi == xy.end()) return xy.back().second;
  const auto lo = hi - 1;
  // y = y_lo + (x - x_lo) (y_hi - y_lo) / (x_hi - x_lo)
  return lo->second + (x - lo->first) * (hi->second - lo->second) / (hi->first - lo->first);
}

}  // namespace

Mesh efficiency_mesh(const std::vector<model::MapLine>& flow, const std::vector<model::MapLine>& efficiency,
                     std::size_t per_line) {
  std::vector<model::MapLine> lines = flow;
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.speed < b.speed; });
  Mesh m;
  m.cols = per_line;
  for (auto& line : lines) {
    const auto eta = std::find_if(efficiency.begin(), efficiency.end(), [&](const model::MapLine& e) {
      return std::fabs(e.speed - line.speed) <= 1e-6 * std::max(1.0, line.speed);
    });
    if (eta == efficiency.end() || line.points.size() < 2) continue;
    auto by_ratio = line.points;  // (pressure ratio, flow)
    auto eta_by_ratio = eta->points;
    std::sort(by_ratio.begin(), by_ratio.end());
    std::sort(eta_by_ratio.begin(), eta_by_ratio.end());
    const double r0 = by_ratio.front().first, r1 = by_ratio.back().first;
    for (std::size_t j = 0; j < per_line; ++j) {
      const double r = r0 + (r1 - r0) * static_cast<double>(j) / static_cast<double>(per_line - 1);
      m.x.push_back(interpolate(by_ratio, r));
      m.y.push_back(r);
      m.z.push_back(interpolate(eta_by_ratio, r));
    }
    ++m.rows;
  }
  return m;
}

ContourData contour_data(const LabelledContours& contours) {
  std::ostringstream lines, labels;
  lines.precision(8);
  labels.precision(8);
  for (const auto& line : contours.lines) {
    for (const auto& [x, y] : line.points) lines << x << " " << y << "\n";
    lines << "\n";
  }
  for (const auto& l : contours.labels) labels << l.x << " " << l.y << " " << l.text << "\n";
  return {lines.str(), labels.str()};
}

}  // namespace ec::plots
