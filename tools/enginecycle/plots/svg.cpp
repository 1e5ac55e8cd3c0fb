/*
 * Builds SVG documents as strings: line plots as panels stacked down one page, and a chart of
 * horizontal bars. A line plot is laid out before it is drawn: svg_plot first settles the widths
 * that the panels share and places the marker labels, whose rows add to a panel's height, and then
 * has draw_panel draw each panel into one stream. Data reach pixels through small functions that
 * interpolate linearly over a padded range; on a logarithmic axis both the range and the values
 * given to them are log10 values. Nothing is kept between calls.
 */
#include "plots/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace ec::plots {

namespace {

// The precision counts significant digits, not decimals: with 4, 1234.56 becomes 1235. Trailing
// zeros are dropped.
std::string num(double v, int precision = 6) {
  std::ostringstream o;
  o.precision(precision);
  o << v;
  return o.str();
}

// `v` with `decimals` digits after the point, never "-0".
std::string fixed(double v, int decimals) {
  char buffer[64];
  // snprintf cuts a longer text at 63 characters rather than writing past the buffer.
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  std::string s = buffer;
  // A text made only of '-', '0' and '.' is a zero: "-0.00" loses its sign, while "-0.01" holds a
  // 1 and keeps it.
  if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1);
  return s;
}

// The double quote is replaced too, because names also go into attribute values such as id. An
// apostrophe passes unchanged, so those attributes must be written in double quotes.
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

// `<text ...>` at (x, y) in the given size and anchor.
std::string text(double x, double y, double size, const std::string& content, const char* anchor = "start",
                 const std::string& extra = "") {
  // Only the content is escaped; `extra` goes in as it stands and must be finished attributes with
  // a leading space. Callers pass raw content, or it would be escaped twice.
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" font-size=\"" + num(size) + "\" text-anchor=\"" + anchor +
         "\"" + extra + ">" + escape(content) + "</text>\n";
}

struct Ticks {
  std::vector<double> at;
  int decimals = 0;  // digits after the point that every label needs
};

// Rounded tick positions covering [lo, hi], about `count` of them, steps of
// 1, 2, 2.5 or 5 times a power of ten (whole steps of 1, 2 or 5 for a count).
Ticks ticks(double lo, double hi, int count, bool integer = false) {
  // The range must not be empty: the logarithm below needs a span above zero. data_range and
  // svg_bars both see to that.
  const double span = hi - lo;
  // For a count the raw step is at least 1, so the power of ten below it is at least 1 too and the
  // steps stay whole.
  const double raw = integer ? std::max(1.0, span / count) : span / count;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag;
  // Takes the first rounded step not below the raw one. A span of 10.8 with count 6 gives raw 1.8
  // and mag 1, so 1 is too small and the step is 2. The factor 10 catches raw steps above 5 times
  // mag, such as 7.
  for (double f : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (integer && f == 2.5) continue;
    step = f * mag;
    if (step >= raw) break;
  }
  Ticks t;
  // decimals of the step: 2.5 needs one, 0.25 two, 20 none
  for (double s = step; t.decimals < 9 && std::fabs(s - std::round(s)) > 1e-6 * step; s *= 10) ++t.decimals;
  // Starts at the first multiple of the step inside the range: for -0.4 to 10.4 and step 2 the
  // ticks are 0, 2, 4, 6, 8 and 10. The small allowance keeps a last tick that repeated adding has
  // pushed just past hi.
  for (double v = std::ceil(lo / step) * step; v <= hi + 1e-9 * span; v += step) {
    // Adding steps up from a negative start can leave a tiny remainder where zero is meant.
    t.at.push_back(std::fabs(v) < 1e-9 * span ? 0.0 : v);
  }
  return t;
}

// Ticks of a logarithmic axis, as log10 values: 1, 2 and 5 times the powers
// of ten inside [lo, hi] (log10 values), or all powers when the span is wide.
std::vector<double> log_ticks(double lo, double hi) {
  std::vector<double> t;
  // Beyond three decades the ticks at 2 and 5 would crowd the axis.
  const bool wide = hi - lo > 3;
  // Rounding outwards also visits the decades that are only partly in range; the test below drops
  // their outer ticks. From 0 to 1 this gives 0, 0.301, 0.699 and 1, labelled 1, 2, 5 and 10.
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

// Data range of one coordinate over the series on one axis (all for x),
// widened when it is flat.
Range data_range(const std::vector<Series>& series, bool use_x, bool log, bool right) {
  double lo = 1e300, hi = -1e300;
  for (const auto& s : series) {
    if (!use_x && s.right_axis != right) continue;
    for (double v : use_x ? s.x : s.y) {
      // Each coordinate is judged by itself, so a point that draw_series leaves out for its y
      // still counts in the range of x.
      if (!std::isfinite(v) || (log && v <= 0)) continue;
      const double w = log ? std::log10(v) : v;
      lo = std::min(lo, w);
      hi = std::max(hi, w);
    }
  }
  // Still crossed over means that no usable value was found. The unit range keeps the pixel
  // functions from dividing by zero.
  if (lo > hi) return {0, 1};
  // A flat series at 20 gets the range 19 to 21; one at 0 gets -0.001 to 0.001.
  if (hi - lo < 1e-12 * std::max(1.0, std::fabs(hi))) {
    const double pad = std::max(1e-3, 0.05 * std::fabs(hi));
    return {lo - pad, hi + pad};
  }
  const double pad = 0.04 * (hi - lo);
  return {lo - pad, hi + pad};
}

bool has_right_axis(const Panel& p) {
  return std::any_of(p.series.begin(), p.series.end(), [](const Series& s) { return s.right_axis; });
}

// A placed marker label: its text box and row above the frame.
struct Placed {
  // Index into the X of the layout, not into the panel's markers; MarkerLayout::index leads on to
  // those.
  std::size_t marker;
  double x0, x1;
  int row;
};

// Places every marker label above the frame, right of its line. A line runs
// from the frame up to its label's row, crossing the rows below; so a label
// goes one row above every marker whose line lies under it, which keeps it
// clear of their lines and their labels alike (placed from right to left).
std::vector<Placed> place_marker_labels(const std::vector<double>& X, const std::vector<std::string>& labels) {
  std::vector<std::size_t> order(X.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // From right to left, the lines that a new label could cross belong to markers already placed.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return X[a] > X[b]; });
  std::vector<Placed> placed;
  for (const std::size_t i : order) {
    Placed l{i, X[i] + 3, X[i] + 3 + text_width(labels[i], 10), 0};
    for (const Placed& p : placed) {
      // Two lines at 100 and 110 with 18.6 px labels: the right one gets row 0; the left label
      // would end at 121.6, beyond the line at 110, and goes to row 1. A third at 50 ends at 71.6
      // and can use row 0 again.
      if (X[p.marker] < l.x1 + 4) l.row = std::max(l.row, p.row + 1);
    }
    placed.push_back(l);
  }
  return placed;
}

// The markers of a panel inside the x range, as pixel positions.
struct MarkerLayout {
  std::vector<std::size_t> index;  // into the panel's markers
  std::vector<double> X;
  std::vector<Placed> labels;
  int rows = 0;
};

template <class Px>
MarkerLayout marker_layout(const Panel& p, const Range& rx, Px px) {
  MarkerLayout m;
  std::vector<std::string> labels;
  for (std::size_t k = 0; k < p.markers.size(); ++k) {
    // A position without a logarithm is put below the range, so that the next test drops it.
    const double v = p.log_x ? (p.markers[k].x > 0 ? std::log10(p.markers[k].x) : rx.lo - 1) : p.markers[k].x;
    // Written as a negation so that a NaN position is dropped as well.
    if (!(v >= rx.lo && v <= rx.hi)) continue;
    m.index.push_back(k);
    m.X.push_back(px(v));
    labels.push_back(p.markers[k].label);
  }
  m.labels = place_marker_labels(m.X, labels);
  // Rows count from 0, hence the 1; without markers the count stays 0 and the panel gets no extra
  // height.
  for (const Placed& l : m.labels) m.rows = std::max(m.rows, l.row + 1);
  return m;
}

// Arrowheads along a polyline in pixels, one at the middle of each segment
// long enough to carry one.
std::string arrowheads(const std::vector<std::pair<double, double>>& pts, const std::string& colour) {
  std::string o;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const double dx = pts[i].first - pts[i - 1].first, dy = pts[i].second - pts[i - 1].second;
    const double len = std::hypot(dx, dy);
    // Also keeps a segment of zero length from the division below.
    if (len < 14) continue;
    const double ux = dx / len, uy = dy / len;
    const double mx = pts[i - 1].first + dx / 2, my = pts[i - 1].second + dy / 2;
    // The tip lies 5 px ahead of the middle, the base 4 px behind it and 3.5 px to either side. On
    // a segment from (0,0) to (20,0) that is the tip (15,0) with the corners (6,3.5) and (6,-3.5).
    o += "<path class=\"arrow\" fill=\"" + colour + "\" d=\"M" + num(mx + 5 * ux, 7) + "," + num(my + 5 * uy, 7) +
         " L" + num(mx - 4 * ux - 3.5 * uy, 7) + "," + num(my - 4 * uy + 3.5 * ux, 7) + " L" +
         num(mx - 4 * ux + 3.5 * uy, 7) + "," + num(my - 4 * uy - 3.5 * ux, 7) + " Z\"/>\n";
  }
  return o;
}

// Width of the legend column right of the frames.
double legend_width(const std::vector<Panel>& panels) {
  double w = 0;
  for (const auto& p : panels) {
    for (const auto& s : p.series) w = std::max(w, text_width(s.name, 12));
  }
  // The 38 px are the gap of 12 that draw_panel leaves before the legend and the 26 from there to
  // the name in draw_series; change them together. The last 12 are the margin at the right.
  return w > 0 ? 38 + w + 12 : 20;
}

struct Frame {
  double x0, x1, y0, y1;
};

// One series: its line, dots and arrowheads, and its legend entry.
template <class Px, class Py>
void draw_series(std::ostringstream& o, const Panel& p, const Series& s, Px px, Py py, double legend_x,
                 double legend_y) {
  std::vector<std::pair<double, double>> pts;
  // Surplus values of the longer coordinate are ignored.
  const std::size_t n = std::min(s.x.size(), s.y.size());
  for (std::size_t i = 0; i < n; ++i) {
    // A point left out does not break the line: its neighbours are joined directly.
    if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) continue;
    if ((p.log_x && s.x[i] <= 0) || (p.log_y && s.y[i] <= 0)) continue;
    pts.emplace_back(px(p.log_x ? std::log10(s.x[i]) : s.x[i]), py(p.log_y ? std::log10(s.y[i]) : s.y[i]));
  }
  // The polyline is written even without a visible line (width 0) or without points, so the series
  // can still be found by its id.
  o << "<g class=\"series\"><polyline id=\"" << escape(s.name) << "\" fill=\"none\" stroke=\"" << s.colour
    << "\" stroke-width=\"" << (s.line ? "1.5" : "0") << "\" points=\"";
  for (std::size_t i = 0; i < pts.size(); ++i) o << (i ? " " : "") << num(pts[i].first, 7) << "," << num(pts[i].second, 7);
  o << "\"/>\n";
  // Without dots the loop runs over an empty list.
  for (const auto& [X, Y] : s.dots > 0 ? pts : decltype(pts){}) {
    o << "<circle cx=\"" << num(X, 7) << "\" cy=\"" << num(Y, 7) << "\" r=\"" << num(s.dots) << "\" fill=\"" << s.colour
      << "\"/>\n";
  }
  if (s.arrows) o << arrowheads(pts, s.colour);
  o << "</g>\n";
  o << "<g class=\"legend\" id=\"legend " << escape(s.name) << "\">";
  if (s.line) {
    o << "<line x1=\"" << num(legend_x) << "\" y1=\"" << num(legend_y - 4) << "\" x2=\"" << num(legend_x + 20)
      << "\" y2=\"" << num(legend_y - 4) << "\" stroke=\"" << s.colour << "\" stroke-width=\"2\"/>";
  }
  if (s.dots > 0) {
    o << "<circle cx=\"" << num(legend_x + 10) << "\" cy=\"" << num(legend_y - 4) << "\" r=\"" << num(s.dots)
      << "\" fill=\"" << s.colour << "\"/>";
  }
  o << text(legend_x + 26, legend_y, 12, s.name) << "</g>\n";
}

// The ticks, grid and tick labels of one axis.
template <class P>
void draw_axis(std::ostringstream& o, const Range& r, bool log, bool integer, int count, P pos, bool x_axis,
               bool right, const Frame& f) {
  const Ticks t = log ? Ticks{log_ticks(r.lo, r.hi), 0} : ticks(r.lo, r.hi, count, integer);
  for (double v : t.at) {
    const double at = pos(v);
    // A logarithmic tick is turned back into its value; four significant digits hide the rounding
    // error, so 0.30103 reads 2. Its decimals are not used.
    const std::string label = log ? num(std::pow(10.0, v), 4) : fixed(v, t.decimals);
    // Ticks of the x and left axes run through the frame as the grid. The right axis gets only
    // short marks outside it, since its ticks need not meet the left axis's grid lines.
    if (x_axis) {
      o << "<line x1=\"" << num(at) << "\" y1=\"" << num(f.y0) << "\" x2=\"" << num(at) << "\" y2=\"" << num(f.y1)
        << "\" stroke=\"#ddd\"/>\n" << text(at, f.y1 + 16, 11, label, "middle");
    } else if (right) {
      o << "<line x1=\"" << num(f.x1) << "\" y1=\"" << num(at) << "\" x2=\"" << num(f.x1 + 4) << "\" y2=\""
        << num(at) << "\" stroke=\"#444\"/>\n" << text(f.x1 + 7, at + 4, 11, label, "start");
    } else {
      o << "<line x1=\"" << num(f.x0) << "\" y1=\"" << num(at) << "\" x2=\"" << num(f.x1) << "\" y2=\"" << num(at)
        << "\" stroke=\"#ddd\"/>\n" << text(f.x0 - 6, at + 4, 11, label, "end");
    }
  }
}

struct Layout {
  // In px: the whole document, the margin left of the frames, the room for a right axis (0 when no
  // panel has one) and the legend column.
  double width, left, axis2, legend;
};

void draw_panel(std::ostringstream& o, const Panel& p, double top, double height, const Layout& L,
                const MarkerLayout& m_in) {
  // The marker rows that svg_plot added to the height are taken off again here, so a frame is 280
  // px high with or without them.
  const double head = 30 + 12 * m_in.rows, bottom = 50;
  // The frame's sides and the x range must be worked out as in svg_plot, because the marker
  // positions in m_in were computed there.
  const double x0 = L.left, x1 = L.width - L.axis2 - L.legend;
  const Frame f{x0, x1, top + head, top + height - bottom};
  const Range rx = data_range(p.series, true, p.log_x, false);
  const Range ry = data_range(p.series, false, p.log_y, false);
  const Range ry2 = data_range(p.series, false, p.log_y, true);
  const auto px = [&](double v) { return x0 + (v - rx.lo) / (rx.hi - rx.lo) * (x1 - x0); };
  // SVG's y grows downwards, so values are measured up from the bottom edge.
  const auto py = [&](double v) { return f.y1 - (v - ry.lo) / (ry.hi - ry.lo) * (f.y1 - f.y0); };
  const auto py2 = [&](double v) { return f.y1 - (v - ry2.lo) / (ry2.hi - ry2.lo) * (f.y1 - f.y0); };

  o << "<g class=\"panel\">\n" << text((x0 + x1) / 2, top + 20, 15, p.title, "middle");
  o << "<rect x=\"" << num(x0) << "\" y=\"" << num(f.y0) << "\" width=\"" << num(x1 - x0) << "\" height=\""
    << num(f.y1 - f.y0) << "\" fill=\"none\" stroke=\"#444\"/>\n";
  draw_axis(o, rx, p.log_x, p.integer_x, 8, px, true, false, f);
  draw_axis(o, ry, p.log_y, false, 6, py, false, false, f);
  if (has_right_axis(p)) {
    draw_axis(o, ry2, p.log_y, false, 6, py2, false, true, f);
    // The text is placed at the origin and moved by the transform, so that it turns about its own
    // middle.
    o << text(0, 0, 12, p.y2_label, "middle",
              " class=\"axis\" transform=\"translate(" + num(x1 + L.axis2 - 12) + " " + num((f.y0 + f.y1) / 2) +
                  ") rotate(-90)\"");
  }
  for (const Placed& l : m_in.labels) {
    const double X = m_in.X[l.marker];
    const std::string& label = p.markers[m_in.index[l.marker]].label;
    // A label in row 0 has its line end at the top of the frame; each further row lifts line and
    // text by 12 px.
    o << "<g id=\"marker " << escape(label) << "\"><line x1=\"" << num(X) << "\" y1=\"" << num(f.y0 - 12 * l.row)
      << "\" x2=\"" << num(X) << "\" y2=\"" << num(f.y1) << "\" stroke=\"#888\" stroke-dasharray=\"4 3\"/>"
      << text(l.x0, f.y0 - 3 - 12 * l.row, 10, label, "start", " fill=\"#555\"")
      << "</g>\n";
  }
  o << text((x0 + x1) / 2, f.y1 + 36, 12, p.x_label, "middle", " class=\"axis\"");
  o << text(0, 0, 12, p.y_label, "middle",
            " class=\"axis\" transform=\"translate(" + num(x0 - 58) + " " + num((f.y0 + f.y1) / 2) + ") rotate(-90)\"");
  // Entries follow the order of the series, on whichever axis they are drawn.
  double legend_y = f.y0 + 14;
  for (const auto& s : p.series) {
    if (s.right_axis) draw_series(o, p, s, px, py2, x1 + L.axis2 + 12, legend_y);
    else draw_series(o, p, s, px, py, x1 + L.axis2 + 12, legend_y);
    legend_y += 18;
  }
  o << "</g>\n";
}

// Leaves the svg element open; the caller has to append the closing tag.
std::string document_head(double width, double height, const std::string& title) {
  std::ostringstream o;
  o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(width) << "\" height=\"" << num(height)
    << "\" viewBox=\"0 0 " << num(width) << " " << num(height) << "\" font-family=\"sans-serif\">\n";
  o << "<title>" << escape(title) << "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  o << text(width / 2, 28, 18, title, "middle");
  return o.str();
}

}  // namespace

// An estimate from the number of characters, with no font measured: "CA50" at size 10 counts as
// 24.8 px.
double text_width(const std::string& s, double size) {
  std::size_t chars = 0;
  for (const unsigned char ch : s) chars += (ch & 0xC0) != 0x80;  // UTF-8 characters, not bytes
  return 0.62 * size * static_cast<double>(chars);
}

std::string svg_plot(const std::string& title, const std::vector<Panel>& panels) {
  const double panel_height = 360, head = 40;
  Layout L{900, 80, 0, legend_width(panels)};
  for (const auto& p : panels) {
    // One panel with a right axis makes room for it in all of them, so that the frames line up.
    // This must be settled before the markers are placed, as it moves the frames' right side.
    if (has_right_axis(p)) L.axis2 = 62;
  }
  // The marker rows above each frame, laid out before the panels' heights.
  std::vector<MarkerLayout> markers;
  double height = head;
  for (const auto& p : panels) {
    const Range rx = data_range(p.series, true, p.log_x, false);
    const double x0 = L.left, x1 = L.width - L.axis2 - L.legend;
    const auto px = [&](double v) { return x0 + (v - rx.lo) / (rx.hi - rx.lo) * (x1 - x0); };
    markers.push_back(marker_layout(p, rx, px));
    height += panel_height + 12 * markers.back().rows;
  }
  std::ostringstream o;
  o << document_head(L.width, height, title);
  double top = head;
  for (std::size_t i = 0; i < panels.size(); ++i) {
    // The same sum as in the total height above, so the panels exactly fill the document.
    const double h = panel_height + 12 * markers[i].rows;
    draw_panel(o, panels[i], top, h, L, markers[i]);
    top += h;
  }
  o << "</svg>\n";
  return o.str();
}

std::string svg_bars(const std::string& title, const std::string& value_label, const std::vector<Bar>& bars) {
  static const char* const colours[] = {"#1f4e9c", "#7fa6d9", "#c0392b", "#27ae60", "#8e44ad"};
  // Starting both ends at 0 keeps the zero line within the chart.
  double longest = 0, lo = 0, hi = 0;
  std::vector<std::string> parts;  // names of the parts of stacked bars, for the legend
  for (const auto& b : bars) {
    longest = std::max(longest, text_width(b.name, 12));
    double total = 0;
    for (const auto& [name, v] : b.parts) {
      total += v;
      // A bar with a single part needs no legend entry, as its name stands beside it. A part name
      // used in several stacked bars is listed once.
      if (b.parts.size() > 1 && std::find(parts.begin(), parts.end(), name) == parts.end()) parts.push_back(name);
    }
    lo = std::min(lo, total);
    hi = std::max(hi, total);
  }
  // With no bars, or totals of zero only, the span would be zero, which ticks cannot take.
  if (!(hi > lo)) hi = lo + 1;
  const Ticks t = ticks(lo, hi, 6);
  // There is at least one tick: the range holds 0, which is a multiple of any step.
  lo = std::min(lo, t.at.front());
  hi = std::max(hi, t.at.back());
  // The right margin holds the total printed after the longest bar; measuring -hi leaves room for
  // a sign.
  const double width = 900, row = 40, head = 56, left = 30 + longest, right = 40 + text_width(fixed(-hi, t.decimals), 12);
  const double bottom = head + row * bars.size();
  const double height = bottom + 60 + (parts.empty() ? 0 : 24);
  const auto px = [&](double v) { return left + (v - lo) / (hi - lo) * (width - left - right); };
  std::ostringstream o;
  o << document_head(width, height, title);
  for (double v : t.at) {
    o << "<line x1=\"" << num(px(v)) << "\" y1=\"" << num(head) << "\" x2=\"" << num(px(v)) << "\" y2=\"" << num(bottom + 4)
      << "\" stroke=\"#ddd\"/>\n" << text(px(v), bottom + 18, 11, fixed(v, t.decimals), "middle");
  }
  double y = head;
  for (const auto& b : bars) {
    o << "<g id=\"bar " << escape(b.name) << "\">";
    double at = 0;
    for (const auto& [name, v] : b.parts) {
      // The place in the legend picks the colour, so a part has the same one in every stacked bar
      // and in its entry.
      const std::size_t c = b.parts.size() > 1 ? std::find(parts.begin(), parts.end(), name) - parts.begin() : 0;
      // A negative part runs back from the running total: at 5 with v = -2 it covers 3 to 5. The
      // ordering keeps the width from being negative, which SVG does not allow.
      const double a = px(std::min(at, at + v)), e = px(std::max(at, at + v));
      // The least width of 0.5 px keeps a part of value zero visible.
      o << "<rect" << (b.parts.size() > 1 ? " id=\"part " + escape(name) + "\"" : "") << " x=\"" << num(a) << "\" y=\""
        << num(y + 6) << "\" width=\"" << num(std::max(0.5, e - a)) << "\" height=\"" << num(row - 12) << "\" fill=\""
        << colours[c % 5] << "\"/>";
      at += v;
    }
    // A negative total is printed right of the zero line, away from the bar's name on the left.
    o << text(left - 8, y + row / 2 + 4, 12, b.name, "end")
      << text(at >= 0 ? px(std::max(0.0, at)) + 6 : px(0) + 6, y + row / 2 + 4, 12, fixed(at, t.decimals)) << "</g>\n";
    y += row;
  }
  // Drawn after the bars so that it stays visible on top of them.
  o << "<line x1=\"" << num(px(0)) << "\" y1=\"" << num(head) << "\" x2=\"" << num(px(0)) << "\" y2=\"" << num(bottom)
    << "\" stroke=\"#444\"/>\n";
  o << text((left + width - right) / 2, bottom + 40, 12, value_label, "middle", " class=\"axis\"");
  double lx = left;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    o << "<g class=\"legend\" id=\"legend " << escape(parts[i]) << "\"><rect x=\"" << num(lx) << "\" y=\""
      << num(bottom + 54) << "\" width=\"12\" height=\"12\" fill=\"" << colours[i % 5] << "\"/>"
      << text(lx + 18, bottom + 64, 12, parts[i]) << "</g>\n";
    lx += 40 + text_width(parts[i], 12);
  }
  o << "</svg>\n";
  return o.str();
}

}  // namespace ec::plots
