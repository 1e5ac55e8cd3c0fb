#include "plots/svg.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace ec::plots {

namespace {

std::string num(double v, int precision = 6) {
  std::ostringstream o;
  o.precision(precision);
  o << v;
  return o.str();
}

std::string escape(const std::string& s) {
  std::string r;
  for (char ch : s) {
    switch (ch) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      default: r += ch;
    }
  }
  return r;
}

// Rounded tick positions covering [lo, hi], about `count` of them.
std::vector<double> ticks(double lo, double hi, int count) {
  const double span = hi - lo;
  const double raw = span / count;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag;
  for (double f : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    step = f * mag;
    if (step >= raw) break;
  }
  std::vector<double> t;
  for (double v = std::ceil(lo / step) * step; v <= hi + 1e-9 * span; v += step) {
    t.push_back(std::fabs(v) < 1e-9 * span ? 0.0 : v);  // no "-0" label
  }
  return t;
}

// Ticks of a logarithmic axis, as log10 values: 1, 2 and 5 times the powers
// of ten inside [lo, hi] (log10 values), or all powers when the span is wide.
std::vector<double> log_ticks(double lo, double hi) {
  std::vector<double> t;
  const bool wide = hi - lo > 3;
  for (double e = std::floor(lo); e <= std::ceil(hi); ++e) {
    for (double f : {1.0, 2.0, 5.0}) {
      if (wide && f != 1.0) continue;
      const double v = e + std::log10(f);
      if (v >= lo - 1e-9 && v <= hi + 1e-9) t.push_back(v);
    }
  }
  return t;
}

struct Range {
  double lo = 0, hi = 1;
};

// Data range of one coordinate over all series, widened when it is flat.
Range data_range(const std::vector<Series>& series, bool use_x, bool log) {
  double lo = 1e300, hi = -1e300;
  for (const auto& s : series) {
    for (double v : use_x ? s.x : s.y) {
      if (!std::isfinite(v) || (log && v <= 0)) continue;
      const double w = log ? std::log10(v) : v;
      lo = std::min(lo, w);
      hi = std::max(hi, w);
    }
  }
  if (lo > hi) return {0, 1};
  if (hi - lo < 1e-12 * std::max(1.0, std::fabs(hi))) {
    const double pad = std::max(1e-3, 0.05 * std::fabs(hi));
    return {lo - pad, hi + pad};
  }
  const double pad = 0.04 * (hi - lo);
  return {lo - pad, hi + pad};
}

void draw_panel(std::ostringstream& o, const Panel& p, double top, double width, double height) {
  const double left = 80, right = 160, bottom = 50, head = 30;
  const double x0 = left, x1 = width - right, y0 = top + head, y1 = top + height - bottom;
  const Range rx = data_range(p.series, true, p.log_x);
  const Range ry = data_range(p.series, false, p.log_y);
  auto px = [&](double v) { return x0 + (v - rx.lo) / (rx.hi - rx.lo) * (x1 - x0); };
  auto py = [&](double v) { return y1 - (v - ry.lo) / (ry.hi - ry.lo) * (y1 - y0); };

  o << "<g class=\"panel\">\n";
  o << "<text x=\"" << num((x0 + x1) / 2) << "\" y=\"" << num(top + 20)
    << "\" text-anchor=\"middle\" font-size=\"15\">" << escape(p.title) << "</text>\n";
  o << "<rect x=\"" << num(x0) << "\" y=\"" << num(y0) << "\" width=\"" << num(x1 - x0) << "\" height=\""
    << num(y1 - y0) << "\" fill=\"none\" stroke=\"#444\"/>\n";
  for (double t : p.log_x ? log_ticks(rx.lo, rx.hi) : ticks(rx.lo, rx.hi, 8)) {
    const double X = px(t);
    o << "<line x1=\"" << num(X) << "\" y1=\"" << num(y0) << "\" x2=\"" << num(X) << "\" y2=\"" << num(y1)
      << "\" stroke=\"#ddd\"/>\n";
    o << "<text x=\"" << num(X) << "\" y=\"" << num(y1 + 16) << "\" text-anchor=\"middle\" font-size=\"11\">"
      << escape(num(p.log_x ? std::pow(10.0, t) : t, 4)) << "</text>\n";
  }
  for (double t : p.log_y ? log_ticks(ry.lo, ry.hi) : ticks(ry.lo, ry.hi, 6)) {
    const double Y = py(t);
    o << "<line x1=\"" << num(x0) << "\" y1=\"" << num(Y) << "\" x2=\"" << num(x1) << "\" y2=\"" << num(Y)
      << "\" stroke=\"#ddd\"/>\n";
    o << "<text x=\"" << num(x0 - 6) << "\" y=\"" << num(Y + 4) << "\" text-anchor=\"end\" font-size=\"11\">"
      << escape(num(p.log_y ? std::pow(10.0, t) : t, 4)) << "</text>\n";
  }
  for (std::size_t k = 0; k < p.markers.size(); ++k) {
    const Marker& m = p.markers[k];
    const double v = p.log_x ? (m.x > 0 ? std::log10(m.x) : rx.lo - 1) : m.x;
    if (!(v >= rx.lo && v <= rx.hi)) continue;
    const double X = px(v);
    // labels of neighbouring markers on three rows, so that they do not overlap
    o << "<g id=\"marker " << escape(m.label) << "\"><line x1=\"" << num(X) << "\" y1=\"" << num(y0) << "\" x2=\""
      << num(X) << "\" y2=\"" << num(y1) << "\" stroke=\"#888\" stroke-dasharray=\"4 3\"/>"
      << "<text x=\"" << num(X + 3) << "\" y=\"" << num(y0 + 12 + 12 * (k % 3)) << "\" font-size=\"10\" fill=\"#555\">"
      << escape(m.label) << "</text></g>\n";
  }
  o << "<text x=\"" << num((x0 + x1) / 2) << "\" y=\"" << num(y1 + 36)
    << "\" text-anchor=\"middle\" font-size=\"12\">" << escape(p.x_label) << "</text>\n";
  o << "<text transform=\"translate(" << num(x0 - 58) << " " << num((y0 + y1) / 2)
    << ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\">" << escape(p.y_label) << "</text>\n";

  double legend_y = y0 + 14;
  for (const auto& s : p.series) {
    o << "<polyline id=\"" << escape(s.name) << "\" class=\"series\" fill=\"none\" stroke=\"" << s.colour
      << "\" stroke-width=\"1.5\" points=\"";
    const std::size_t n = std::min(s.x.size(), s.y.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) continue;
      if ((p.log_x && s.x[i] <= 0) || (p.log_y && s.y[i] <= 0)) continue;
      const double X = px(p.log_x ? std::log10(s.x[i]) : s.x[i]);
      const double Y = py(p.log_y ? std::log10(s.y[i]) : s.y[i]);
      o << num(X, 7) << "," << num(Y, 7) << (i + 1 < n ? " " : "");
    }
    o << "\"/>\n";
    o << "<line x1=\"" << num(x1 + 12) << "\" y1=\"" << num(legend_y - 4) << "\" x2=\"" << num(x1 + 32)
      << "\" y2=\"" << num(legend_y - 4) << "\" stroke=\"" << s.colour << "\" stroke-width=\"2\"/>\n";
    o << "<text x=\"" << num(x1 + 38) << "\" y=\"" << num(legend_y) << "\" font-size=\"12\">" << escape(s.name)
      << "</text>\n";
    legend_y += 18;
  }
  o << "</g>\n";
}

}  // namespace

std::string svg_plot(const std::string& title, const std::vector<Panel>& panels) {
  const double width = 900, panel_height = 360, head = 40;
  const double height = head + panel_height * panels.size();
  std::ostringstream o;
  o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(width) << "\" height=\"" << num(height)
    << "\" viewBox=\"0 0 " << num(width) << " " << num(height) << "\" font-family=\"sans-serif\">\n";
  o << "<title>" << escape(title) << "</title>\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  o << "<text x=\"" << num(width / 2) << "\" y=\"26\" text-anchor=\"middle\" font-size=\"18\">" << escape(title)
    << "</text>\n";
  for (std::size_t i = 0; i < panels.size(); ++i) draw_panel(o, panels[i], head + i * panel_height, width, panel_height);
  o << "</svg>\n";
  return o.str();
}

std::string svg_bars(const std::string& title, const std::string& value_label,
                     const std::vector<std::pair<std::string, double>>& bars) {
  const double width = 900, row = 40, head = 60, left = 230, right = 120;
  const double height = head + row * bars.size() + 60;
  double hi = 0;
  for (const auto& b : bars) hi = std::max(hi, std::fabs(b.second));
  if (!(hi > 0)) hi = 1;
  const auto px = [&](double v) { return left + v / hi * (width - left - right); };
  std::ostringstream o;
  o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(width) << "\" height=\"" << num(height)
    << "\" viewBox=\"0 0 " << num(width) << " " << num(height) << "\" font-family=\"sans-serif\">\n";
  o << "<title>" << escape(title) << "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  o << "<text x=\"" << num(width / 2) << "\" y=\"30\" text-anchor=\"middle\" font-size=\"18\">" << escape(title)
    << "</text>\n";
  double y = head;
  for (const auto& [name, value] : bars) {
    const double x0 = px(std::min(0.0, value)), x1 = px(std::max(0.0, value));
    o << "<g id=\"bar " << escape(name) << "\"><rect x=\"" << num(x0) << "\" y=\"" << num(y + 6) << "\" width=\""
      << num(std::max(0.5, x1 - x0)) << "\" height=\"" << num(row - 12) << "\" fill=\"#1f4e9c\"/>"
      << "<text x=\"" << num(left - 8) << "\" y=\"" << num(y + row / 2 + 4) << "\" text-anchor=\"end\" font-size=\"12\">"
      << escape(name) << "</text><text x=\"" << num(x1 + 6) << "\" y=\"" << num(y + row / 2 + 4)
      << "\" font-size=\"12\">" << escape(num(value, 5)) << "</text></g>\n";
    y += row;
  }
  o << "<line x1=\"" << num(px(0)) << "\" y1=\"" << num(head) << "\" x2=\"" << num(px(0)) << "\" y2=\"" << num(y)
    << "\" stroke=\"#444\"/>\n";
  o << "<text x=\"" << num((left + width - right) / 2) << "\" y=\"" << num(y + 35)
    << "\" text-anchor=\"middle\" font-size=\"12\">" << escape(value_label) << "</text>\n";
  o << "</svg>\n";
  return o.str();
}

}  // namespace ec::plots
