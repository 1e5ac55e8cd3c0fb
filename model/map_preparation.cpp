#include "model/map_preparation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "model/error.h"

namespace ec::model {

namespace {

// Isentropic head parameter of a pressure ratio, air at kappa = 1.4:
// psi = PR^((kappa - 1) / kappa) - 1, and back: PR = (1 + psi)^(kappa / (kappa - 1)).
constexpr double kappa_air = 1.4;
double head(double ratio) { return std::pow(ratio, (kappa_air - 1) / kappa_air) - 1; }
double ratio_of(double psi) { return std::pow(1 + psi, kappa_air / (kappa_air - 1)); }

// Similarity lines below the slowest measured line, as shares of its speed.
constexpr double similarity_scales[] = {0.05, 0.2, 0.35, 0.5, 0.65, 0.8};
// Past surge: flow shares q = Q / Q_s of the surge flow and the head
// psi = psi_s (1 + a (1 - q)), a the relative slope of the line's last
// segment, at least a rise of 5 % to zero flow; the common top lies 5 %
// above the largest head the lines reach that way, where the flow is 1 %
// of the line's surge flow.
constexpr double surge_head_rise_min = 0.05;
constexpr double surge_flow_shares[] = {0.6, 0.3, 0.05};
constexpr double top_flow_share = 0.01;
// Inserted lines: points at these relative positions from choke (0) to surge (1).
constexpr int inserted_points = 6;

// A line from choke to surge: ratio ascending, flow descending.
struct Line {
  LineKind kind = LineKind::measured;
  double speed = 0, scale = 0;
  std::vector<double> ratio, flow, eta;
};

double interpolate(const std::vector<double>& x, const std::vector<double>& y, double at) {
  if (at <= x.front()) return y.front();
  if (at >= x.back()) return y.back();
  const std::size_t k = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), at) - x.begin());
  return y[k - 1] + (at - x[k - 1]) * (y[k] - y[k - 1]) / (x[k] - x[k - 1]);
}

// A measured line with its efficiency at each of its ratios (interpolated
// along the efficiency line where it has no point at that ratio).
Line measured_line(const MapLine& f, const MapLine& e) {
  auto pts = f.points;
  std::sort(pts.begin(), pts.end());
  auto eta_pts = e.points;
  std::sort(eta_pts.begin(), eta_pts.end());
  std::vector<double> eta_x, eta_y;
  for (const auto& [x, y] : eta_pts) {
    eta_x.push_back(x);
    eta_y.push_back(y);
  }
  Line l;
  l.speed = f.speed;
  l.scale = 1;
  for (std::size_t k = 0; k < pts.size(); ++k) {
    const auto [x, q] = pts[k];
    if (!(q > 0) || !(x > 0) || (k > 0 && !(x > pts[k - 1].first && q < pts[k - 1].second))) {
      throw Error("the speed line at " + std::to_string(f.speed) +
                  " rev/s is not a line of falling flow over rising pressure ratio with positive values");
    }
    l.ratio.push_back(x);
    l.flow.push_back(q);
    l.eta.push_back(eta_x.size() == 1 ? eta_y[0] : interpolate(eta_x, eta_y, x));
  }
  if (l.ratio.size() < 2 || eta_x.empty()) {
    throw Error("the speed line at " + std::to_string(f.speed) + " rev/s has fewer than two points");
  }
  return l;
}

// Flow ~ N, head ~ N^2, efficiency held at the same point of the line.
Line similar_line(const Line& base, double scale) {
  Line l;
  l.kind = LineKind::similarity;
  l.speed = base.speed * scale;
  l.scale = scale;
  for (std::size_t k = 0; k < base.ratio.size(); ++k) {
    l.ratio.push_back(ratio_of(scale * scale * head(base.ratio[k])));
    l.flow.push_back(scale * base.flow[k]);
    l.eta.push_back(base.eta[k]);
  }
  return l;
}

// Relative position along a line: beta = (Q_choke - Q) / (Q_choke - Q_surge).
std::vector<double> positions(const Line& l) {
  std::vector<double> beta;
  for (double q : l.flow) beta.push_back((l.flow.front() - q) / (l.flow.front() - l.flow.back()));
  return beta;
}

// The line at speed N_a + t (N_b - N_a): at each relative position the
// flow over speed, the head over speed squared and the efficiency are
// interpolated between the two lines (exact for two similar lines).
Line inserted_line(const Line& a, const Line& b, double t) {
  Line l;
  l.kind = LineKind::interpolated;
  l.speed = a.speed + t * (b.speed - a.speed);
  const std::vector<double> ba = positions(a), bb = positions(b);
  std::vector<double> psi_a, psi_b;
  for (double x : a.ratio) psi_a.push_back(head(x));
  for (double x : b.ratio) psi_b.push_back(head(x));
  for (int k = 0; k < inserted_points; ++k) {
    const double beta = static_cast<double>(k) / (inserted_points - 1);
    const double qa = interpolate(ba, a.flow, beta) / a.speed, qb = interpolate(bb, b.flow, beta) / b.speed;
    const double ha = interpolate(ba, psi_a, beta) / (a.speed * a.speed);
    const double hb = interpolate(bb, psi_b, beta) / (b.speed * b.speed);
    l.flow.push_back(l.speed * ((1 - t) * qa + t * qb));
    l.ratio.push_back(ratio_of(l.speed * l.speed * ((1 - t) * ha + t * hb)));
    l.eta.push_back((1 - t) * interpolate(ba, a.eta, beta) + t * interpolate(bb, b.eta, beta));
  }
  return l;
}

// Relative slope of the line at its surge end, from its last segment:
// a = (psi_s - psi_prev) / (psi_s (Q_prev / Q_s - 1)), at least the minimum.
double surge_slope(const Line& l) {
  const std::size_t n = l.ratio.size();
  const double psi_s = head(l.ratio[n - 1]), psi_prev = head(l.ratio[n - 2]);
  const double a = (psi_s - psi_prev) / (psi_s * (l.flow[n - 2] / l.flow[n - 1] - 1));
  return std::max(a, surge_head_rise_min);
}

// The line with its extensions: at constant flow down to a ratio of 1
// past choke, past surge with a rising head to the common top.
PreparedLine extended(const Line& l, double psi_top) {
  PreparedLine p;
  p.kind = l.kind;
  p.speed = l.speed;
  p.scale = l.scale;
  p.surge_flow = l.flow.back();
  p.surge_ratio = l.ratio.back();
  p.choke_ratio = l.ratio.front();
  const auto add = [&p](double x, double q, double eta) {
    p.ratio.push_back(x);
    p.flow.push_back(q);
    p.efficiency.push_back(eta);
  };
  if (l.ratio.front() > 1) add(1.0, l.flow.front(), l.eta.front());
  for (std::size_t k = 0; k < l.ratio.size(); ++k) add(l.ratio[k], l.flow[k], l.eta[k]);
  const double psi_s = head(p.surge_ratio), a = surge_slope(l);
  for (double q : surge_flow_shares) add(ratio_of(psi_s * (1 + a * (1 - q))), q * p.surge_flow, l.eta.back());
  add(ratio_of(psi_top), top_flow_share * p.surge_flow, l.eta.back());
  return p;
}

std::size_t extended_points(const Line& l) {
  return l.ratio.size() + std::size(surge_flow_shares) + 1 + (l.ratio.front() > 1 ? 1 : 0);
}

// Lines inserted per gap between neighbouring base lines: one at a time
// into the gap whose surge ratio step per line is the largest, while the
// library's grid holds them.
std::vector<int> insertions(const std::vector<Line>& base, std::size_t points) {
  std::vector<int> n(base.size() - 1, 0);
  std::size_t lines = base.size();
  const std::size_t per_line = inserted_points + std::size(surge_flow_shares) + 2;
  while (lines + 1 <= map_line_capacity && points + per_line <= map_point_capacity) {
    std::size_t best = 0;
    double step = -1;
    for (std::size_t g = 0; g < n.size(); ++g) {
      const double s = (base[g + 1].ratio.back() - base[g].ratio.back()) / (n[g] + 1);
      if (s > step) {
        step = s;
        best = g;
      }
    }
    ++n[best];
    ++lines;
    points += per_line;
  }
  return n;
}

}  // namespace

PreparedMaps prepare_maps(const std::vector<MapLine>& flow, const std::vector<MapLine>& efficiency) {
  PreparedMaps p;
  if (flow.empty() || flow.size() != efficiency.size()) {
    throw Error("the flow and efficiency maps do not have the same speed lines");
  }
  std::vector<Line> measured;
  for (std::size_t k = 0; k < flow.size(); ++k) {
    if (efficiency[k].speed != flow[k].speed || (k > 0 && !(flow[k].speed > flow[k - 1].speed)) ||
        !(flow[k].speed > 0)) {
      throw Error("the speed lines are not in ascending order of positive speed, the same in both maps");
    }
    measured.push_back(measured_line(flow[k], efficiency[k]));
  }
  std::vector<Line> base;
  for (double s : similarity_scales) base.push_back(similar_line(measured.front(), s));
  base.insert(base.end(), measured.begin(), measured.end());
  std::size_t points = 0;
  for (const Line& l : base) points += extended_points(l);
  if (base.size() > map_line_capacity || points > map_point_capacity) {
    throw Error("the prepared map would exceed the library's grid of 69 lines and 483 points");
  }
  const std::vector<int> n = insertions(base, points);
  std::vector<Line> lines;
  for (std::size_t g = 0; g < base.size(); ++g) {
    lines.push_back(base[g]);
    if (g + 1 == base.size()) break;
    for (int k = 1; k <= n[g]; ++k) lines.push_back(inserted_line(base[g], base[g + 1], static_cast<double>(k) / (n[g] + 1)));
  }
  double psi_max = 0;
  for (const Line& l : lines) psi_max = std::max(psi_max, head(l.ratio.back()) * (1 + surge_slope(l)));
  const double psi_top = 1.05 * psi_max;
  p.ratio_top = ratio_of(psi_top);
  for (const Line& l : lines) p.lines.push_back(extended(l, psi_top));
  return p;
}

CompressorMap prepared_flow_map(const PreparedMaps& p) {
  std::vector<MapLine> lines;
  for (const PreparedLine& l : p.lines) {
    MapLine m{l.speed, {}};
    for (std::size_t k = 0; k < l.ratio.size(); ++k) m.points.emplace_back(l.ratio[k], l.flow[k]);
    lines.push_back(std::move(m));
  }
  CompressorMap map = compressor_map(lines);
  map.prepared = true;
  bool first = true;
  for (std::size_t k = 0; k < p.lines.size(); ++k) {
    map.surge_flow[k] = p.lines[k].surge_flow;
    map.surge_ratio[k] = p.lines[k].surge_ratio;
    map.choke_ratio[k] = p.lines[k].choke_ratio;
    map.measured[k] = p.lines[k].kind == LineKind::measured;
    if (!map.measured[k]) continue;
    if (first) map.measured_speed_min = p.lines[k].speed;
    first = false;
    map.measured_speed_max = p.lines[k].speed;
  }
  return map;
}

std::string prepared_map_text(const PreparedMaps& p, bool efficiency) {
  std::string text;
  char buf[160];
  std::snprintf(buf, sizeof buf, "%zu   speed lines of %s over pressure ratio, prepared from the measured map\n",
                p.lines.size(), efficiency ? "isentropic efficiency" : "corrected volume flow (m3/s at 298.15 K)");
  text += buf;
  for (const PreparedLine& l : p.lines) {
    const char* kind = l.kind == LineKind::measured     ? "measured"
                       : l.kind == LineKind::similarity ? "similarity"
                                                        : "interpolated";
    std::snprintf(buf, sizeof buf, "%.17g %zu   corrected speed, rev/s at 298 K, and points: %s line, surge end %.5g\n",
                  l.speed, l.ratio.size(), kind, l.surge_ratio);
    text += buf;
    for (std::size_t k = 0; k < l.ratio.size(); ++k) {
      std::snprintf(buf, sizeof buf, "%.17g %.17g\n", l.ratio[k], efficiency ? l.efficiency[k] : l.flow[k]);
      text += buf;
    }
  }
  return text;
}

}  // namespace ec::model
