#include "plots/contours.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "plots/svg.h"

namespace ec::plots {

namespace {

using Point = std::pair<double, double>;

// A crossing of a contour level with a cell edge, keyed by the edge's two
// nodes so that the cells on both sides of the edge name it alike.
struct Crossing {
  std::size_t key;
  Point at;
};

struct Segment {
  Crossing a, b;
};

// The crossings of `level` with the four edges of the cell whose lowest
// corner is node (r, c), in order around the cell.
std::vector<Crossing> cell_crossings(const Mesh& m, std::size_t r, std::size_t c, double level) {
  const std::size_t n[4] = {r * m.cols + c, (r + 1) * m.cols + c, (r + 1) * m.cols + c + 1, r * m.cols + c + 1};
  std::vector<Crossing> out;
  for (int e = 0; e < 4; ++e) {
    const std::size_t a = n[e], b = n[(e + 1) % 4];
    const bool above_a = m.z[a] >= level, above_b = m.z[b] >= level;
    if (above_a == above_b) continue;
    // z = z_a + t (z_b - z_a) = level along the edge
    const double t = (level - m.z[a]) / (m.z[b] - m.z[a]);
    const std::size_t total = m.rows * m.cols;
    out.push_back({std::min(a, b) * total + std::max(a, b),
                   {m.x[a] + t * (m.x[b] - m.x[a]), m.y[a] + t * (m.y[b] - m.y[a])}});
  }
  return out;
}

// The segments of `level` inside every cell whose four corners have values;
// a saddle (four crossings) is split by the mean of its corners.
std::vector<Segment> level_segments(const Mesh& m, double level) {
  std::vector<Segment> segments;
  for (std::size_t r = 0; r + 1 < m.rows; ++r) {
    for (std::size_t c = 0; c + 1 < m.cols; ++c) {
      const std::size_t n[4] = {r * m.cols + c, (r + 1) * m.cols + c, (r + 1) * m.cols + c + 1, r * m.cols + c + 1};
      if (!std::all_of(n, n + 4, [&](std::size_t i) { return std::isfinite(m.z[i]); })) continue;
      const std::vector<Crossing> x = cell_crossings(m, r, c, level);
      if (x.size() == 2) segments.push_back({x[0], x[1]});
      if (x.size() == 4) {
        const double mean = (m.z[n[0]] + m.z[n[1]] + m.z[n[2]] + m.z[n[3]]) / 4;
        const bool first_above = m.z[n[0]] >= level;
        // the centre on the first corner's side joins the crossings around the other corners
        if ((mean >= level) == first_above) {
          segments.push_back({x[0], x[1]});
          segments.push_back({x[2], x[3]});
        } else {
          segments.push_back({x[3], x[0]});
          segments.push_back({x[1], x[2]});
        }
      }
    }
  }
  return segments;
}

// The segments joined into lines where they share a crossing.
std::vector<std::vector<Point>> join(const std::vector<Segment>& segments) {
  std::multimap<std::size_t, std::size_t> at;  // crossing key -> segment
  for (std::size_t i = 0; i < segments.size(); ++i) {
    at.emplace(segments[i].a.key, i);
    at.emplace(segments[i].b.key, i);
  }
  std::vector<bool> used(segments.size(), false);
  const auto next = [&](std::size_t key) -> long {
    const auto [lo, hi] = at.equal_range(key);
    for (auto it = lo; it != hi; ++it) {
      if (!used[it->second]) return static_cast<long>(it->second);
    }
    return -1;
  };
  // Follows unused segments from the crossing `key`, appending their far ends.
  const auto walk = [&](std::size_t key, std::vector<Point>& line) {
    for (long s = next(key); s >= 0; s = next(key)) {
      used[s] = true;
      const Segment& g = segments[s];
      const Crossing& far = g.a.key == key ? g.b : g.a;
      line.push_back(far.at);
      key = far.key;
    }
  };
  std::vector<std::vector<Point>> lines;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (used[i]) continue;
    used[i] = true;
    std::vector<Point> forward{segments[i].a.at, segments[i].b.at}, backward;
    walk(segments[i].b.key, forward);
    walk(segments[i].a.key, backward);
    std::reverse(backward.begin(), backward.end());
    backward.insert(backward.end(), forward.begin(), forward.end());
    lines.push_back(std::move(backward));
  }
  return lines;
}

// Digits after the point that the levels' step needs.
int decimals_of(const std::vector<double>& levels) {
  if (levels.size() < 2) return 0;
  const double step = levels[1] - levels[0];
  int d = 0;
  for (double s = step; d < 6 && std::fabs(s - std::round(s)) > 1e-6 * step; s *= 10) ++d;
  return d;
}

// A label's box in the unit square of the plot area.
struct Box {
  double u0, u1, v0, v1;
};

// The line in the unit square, with points no farther apart than `step`.
std::vector<Point> dense_unit(const std::vector<Point>& line, const Area& a, double step) {
  std::vector<Point> out;
  const auto unit = [&](const Point& p) {
    return Point{(p.first - a.x_lo) / (a.x_hi - a.x_lo), (p.second - a.y_lo) / (a.y_hi - a.y_lo)};
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const Point p = unit(line[i]);
    if (i > 0) {
      const Point q = out.back();
      const int n = static_cast<int>(std::ceil(std::hypot(p.first - q.first, p.second - q.second) / step));
      for (int k = 1; k < n; ++k) out.push_back({q.first + (p.first - q.first) * k / n, q.second + (p.second - q.second) * k / n});
    }
    out.push_back(p);
  }
  return out;
}

// The pieces of a (unit-square) line outside `box`, back in data units.
std::vector<std::vector<Point>> cut(const std::vector<Point>& unit_line, const Box& box, const Area& a) {
  std::vector<std::vector<Point>> pieces(1);
  for (const Point& p : unit_line) {
    const bool inside = p.first > box.u0 && p.first < box.u1 && p.second > box.v0 && p.second < box.v1;
    if (inside) {
      if (!pieces.back().empty()) pieces.emplace_back();
      continue;
    }
    pieces.back().push_back({a.x_lo + p.first * (a.x_hi - a.x_lo), a.y_lo + p.second * (a.y_hi - a.y_lo)});
  }
  pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [](const auto& p) { return p.size() < 2; }), pieces.end());
  return pieces;
}

}  // namespace

std::vector<double> contour_levels(const Mesh& mesh, int count) {
  double lo = 1e300, hi = -1e300;
  for (double z : mesh.z) {
    if (!std::isfinite(z)) continue;
    lo = std::min(lo, z);
    hi = std::max(hi, z);
  }
  if (!(hi > lo)) return {};
  const double raw = (hi - lo) / count, mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag;
  for (double f : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    step = f * mag;
    if (step >= raw) break;
  }
  std::vector<double> levels;
  for (double v = std::ceil(lo / step) * step; v < hi; v += step) {
    if (v > lo) levels.push_back(std::fabs(v) < 1e-9 * step ? 0.0 : v);
  }
  return levels;
}

std::vector<ContourLine> contour_lines(const Mesh& mesh, const std::vector<double>& levels) {
  std::vector<ContourLine> out;
  if (mesh.rows < 2 || mesh.cols < 2 || mesh.z.size() != mesh.rows * mesh.cols) return out;
  for (double level : levels) {
    for (auto& line : join(level_segments(mesh, level))) out.push_back({level, std::move(line)});
  }
  return out;
}

LabelledContours label_contours(const std::vector<ContourLine>& lines, const std::vector<double>& levels,
                                const Area& area, const std::vector<ContourLabel>& taken) {
  const int decimals = decimals_of(levels);
  const double step = 2 / std::max(area.width_px, area.height_px);  // about 2 px
  std::vector<std::vector<Point>> dense;
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    dense.push_back(dense_unit(lines[i].points, area, step));
    order.push_back(i);
  }
  // the longest lines choose first
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return dense[a].size() > dense[b].size(); });
  LabelledContours out;
  std::vector<Box> placed;
  for (const ContourLabel& t : taken) {
    const double u = (t.x - area.x_lo) / (area.x_hi - area.x_lo), v = (t.y - area.y_lo) / (area.y_hi - area.y_lo);
    const double hw = (text_width(t.text, area.font_px) / 2 + 3) / area.width_px;
    const double hh = (area.font_px / 2 + 3) / area.height_px;
    placed.push_back({u - hw, u + hw, v - hh, v + hh});
  }
  for (const std::size_t i : order) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, lines[i].level);
    const double hw = (text_width(text, area.font_px) / 2 + 3) / area.width_px;
    const double hh = (area.font_px / 2 + 3) / area.height_px;
    // a label needs a line of three times its width
    const double length_px = dense[i].size() * step * std::min(area.width_px, area.height_px);
    double best = 0.03;  // at least 3 % of the area from the border
    long at = -1;
    for (std::size_t k = 0; length_px > 6 * hw * area.width_px && k < dense[i].size(); ++k) {
      const auto [u, v] = dense[i][k];
      const double margin = std::min({u - hw, 1 - u - hw, v - hh, 1 - v - hh});
      const bool free = std::none_of(placed.begin(), placed.end(), [&](const Box& b) {
        return u - hw < b.u1 && b.u0 < u + hw && v - hh < b.v1 && b.v0 < v + hh;
      });
      if (free && margin > best) {
        best = margin;
        at = static_cast<long>(k);
      }
    }
    if (at < 0) {
      out.lines.push_back(lines[i]);
      continue;
    }
    const auto [u, v] = dense[i][at];
    const Box box{u - hw, u + hw, v - hh, v + hh};
    placed.push_back(box);
    out.labels.push_back({area.x_lo + u * (area.x_hi - area.x_lo), area.y_lo + v * (area.y_hi - area.y_lo), text});
    for (auto& piece : cut(dense[i], box, area)) out.lines.push_back({lines[i].level, std::move(piece)});
  }
  return out;
}

}  // namespace ec::plots
