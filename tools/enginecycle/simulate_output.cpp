#include "simulate_output.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "model/error.h"
#include "simulate_csv.h"
#include "simulate_summary.h"

namespace ec::simulate {

using namespace ec::model;

namespace {

namespace fs = std::filesystem;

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

// `path` with the tag that marks a file still being written.
std::filesystem::path partial_path(const std::filesystem::path& path) {
  return std::filesystem::path(path).concat(".part");
}

// Writes `text` whole to the partial name of `path`; Error naming the file
// when it cannot. Nothing is left behind on failure.
void write_partial(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path partial = partial_path(path);
  {
    std::ofstream out(partial, std::ios::binary);
    out << text;
    out.close();
    if (out) return;
  }
  std::error_code ec;
  std::filesystem::remove(partial, ec);
  throw Error("cannot write " + path.string());
}

// Moves the partial file of `path` into place; Error naming the file when
// it cannot, the partial file removed.
void commit_partial(const std::filesystem::path& path) {
  std::error_code ec, gone;
  if (fs::is_directory(path, gone)) ec = std::make_error_code(std::errc::is_a_directory);
  else fs::rename(partial_path(path), path, ec);
  if (!ec) return;
  fs::remove(partial_path(path), gone);
  throw Error("cannot write " + path.string() + ": " + ec.message());
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status)) {
    // A device or a pipe (/dev/stdout) is written as it is, not replaced.
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) throw Error("cannot write " + path.string());
    return;
  }
  write_partial(path, text);
  commit_partial(path);
}

// Whether the partial file of `path` went into place: a plot that cannot be
// is left out with a note, not a failure of the run.
bool committed(const std::filesystem::path& path) {
  try {
    commit_partial(path);
    return true;
  } catch (const Error&) {
    return false;
  }
}

// The file gnuplot wrote is a whole SVG document (a full disk may leave
// it cut short although gnuplot ends well).
bool whole_svg(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text.size() >= 6 && text.compare(text.size() - 6, 6, "</svg>") == 0;
}

// Runs gnuplot on `script` in `dir`, drawing into `output`; false when it cannot be run or fails.
bool run_gnuplot(const std::filesystem::path& dir, const std::string& script, const std::string& output) {
  const tool::ChildEnd end =
      tool::run_child({{"gnuplot", "-e", "output = '" + output + "'", script}, "/dev/null", "/dev/null", dir.string(), 60});
  return end.kind == tool::ChildEnd::exited && end.code == 0;
}

// gnuplot script of the compressor map: the measured speed lines
// (corrected flow over pressure ratio), the measured surge line, the
// lines the library reads when the map was prepared (the measured lines
// extended, lines below them and between them), and the operating point
// of every cycle.
std::string compressor_map_script(const CompressorMap& map, const RunResult& run) {
  std::ostringstream o;
  o.precision(10);
  // The tool draws into a partial file of its own (-e "output=..."); the
  // script run by hand draws compressor_map.svg.
  o << "set terminal svg size 900,640 font 'sans,12'\n"
       "if (!exists('output')) output = 'compressor_map.svg'\nset output output\n";
  // Measured lines from choke to surge; every line as the library reads
  // it, past surge down to 5 % of the surge flow.
  const auto block = [&](const char* name, bool measured_only) {
    o << "$" << name << " << EOD\n";
    for (std::size_t k = 0; k < map.points.size(); ++k) {
      if (measured_only && !map.measured[k]) continue;
      auto pts = map.points[k];
      std::sort(pts.begin(), pts.end());
      for (const auto& [ratio, flow] : pts) {
        const bool inside = ratio >= map.choke_ratio[k] && ratio <= map.surge_ratio[k];
        if (measured_only ? inside : flow >= 0.05 * map.surge_flow[k]) o << flow << " " << ratio << "\n";
      }
      o << "\n";
    }
    o << "EOD\n";
  };
  if (map.prepared) block("prepared", false);
  block("lines", true);
  o << "$surge << EOD\n";
  for (std::size_t k = 0; k < map.points.size(); ++k) {
    if (map.measured[k]) o << map.surge_flow[k] << " " << map.surge_ratio[k] << "\n";
  }
  o << "EOD\n$cycles << EOD\n";
  for (const auto& f : run.cycles) o << f.compressor_flow_corr << " " << f.compressor_ratio << "\n";
  o << "EOD\n";
  o << "set title 'Compressor map and operating points'\n"
       "set xlabel 'corrected volume flow, m^3/s'\nset ylabel 'pressure ratio p_2/p_1, -'\n"
       "set key top left\nset grid\nset xrange [0:*]\nset yrange [1:*]\n";
  o << "plot ";
  if (map.prepared) {
    o << "$prepared with lines lc rgb '#b8c4c8' dt 2 title 'prepared lines the library reads (past surge to 5 % of "
         "the surge flow)', ";
  }
  o << "$lines with lines lc rgb '#34495e' lw 1.5 title 'speed lines (komdat.dat)', "
       "$surge with linespoints lc rgb '#c0392b' pt 7 ps 0.5 title 'surge side (measured)', "
       "$cycles with linespoints lc rgb '#1f4e9c' pt 6 title 'operating point per cycle'\n";
  return o.str();
}

// A panel; the markers and logarithmic axes are optional.
Panel panel(std::string title, std::string x_label, std::string y_label, std::vector<Series> series,
            bool log_x = false, bool log_y = false, std::vector<Marker> markers = {}) {
  Panel p;
  p.title = std::move(title);
  p.x_label = std::move(x_label);
  p.y_label = std::move(y_label);
  p.series = std::move(series);
  p.log_x = log_x;
  p.log_y = log_y;
  p.markers = std::move(markers);
  return p;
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

void write_text(const std::string& path, const std::string& text) { write_file(path, text); }

void remove_outputs(const std::string& dir) {
  static const char* const names[] = {"summary.json",  "trace.csv",       "cycles.csv",        "pressure_hrr.svg",
                                      "temperature.svg", "burn.svg",      "valves.svg",        "manifolds.svg",
                                      "logp_logv.svg", "convergence.svg", "turbine.svg",       "energy_balance.svg",
                                      "compressor_map.gp", "compressor_map.svg"};
  for (const char* name : names) {
    std::error_code ec;
    // Only files: a directory in a result's place stays, and writing the
    // result fails on it.
    if (fs::is_directory(fs::symlink_status(fs::path(dir) / name, ec))) continue;
    fs::remove(fs::path(dir) / name, ec);
    if (ec) throw Error("--out: cannot remove the earlier " + (fs::path(dir) / name).string() + ": " + ec.message());
  }
}

OutputReport write_outputs(const std::string& dir, const EngineConfig& c, const RunResult& run) {
  OutputReport report;
  const std::filesystem::path d(dir);
  const auto& T = run.trace;
  const auto series = [&T](const std::string& name, const std::string& colour, auto y_of) {
    Series s{name, colour, {}, {}};
    for (const Sample& x : T) {
      s.x.push_back(x.angle);
      s.y.push_back(y_of(x));
    }
    return s;
  };
  // the burnt zone exists from the start of combustion to exhaust valve opening
  const auto burnt_zone = [&T](const std::string& name, const std::string& colour, auto y_of) {
    Series s{name, colour, {}, {}};
    for (const Sample& x : T) {
      if (!(x.T_burnt > 0)) continue;
      s.x.push_back(x.angle);
      s.y.push_back(y_of(x));
    }
    return s;
  };
  const CycleFigures f = run.cycles.empty() ? CycleFigures{} : run.cycles.back();
  // Valve events of cylinder 1: intake closing and exhaust opening, from the
  // effective areas of the trace.
  double ivc = 0, evo = 0;
  for (std::size_t i = 1; i < T.size(); ++i) {
    if (T[i - 1].area_in > 0 && T[i].area_in <= 0 && T[i].angle > 90 && T[i].angle < 360) ivc = T[i].angle;
    if (T[i - 1].area_ex <= 0 && T[i].area_ex > 0 && T[i].angle > 360) evo = T[i].angle;
  }
  const std::vector<Marker> events = {{360, "TDC"}, {f.injection_start, "SOI"}, {ivc, "IVC"}, {evo, "EVO"}};
  const std::vector<Marker> burn_marks = {{360, "TDC"}, {f.burn.ca10, "CA10"}, {f.burn.ca50, "CA50"}, {f.burn.ca90, "CA90"}};

  Series pressure = series("pressure", "#1f4e9c", [](const Sample& s) { return s.p * 1e-5; });
  Series hrr = series("heat release rate", "#c0392b", [](const Sample& s) { return s.hrr; });
  const auto zoom = [](const Series& s, double lo, double hi, const std::string& name) {
    Series z{name, s.colour, {}, {}};
    for (std::size_t i = 0; i < s.x.size(); ++i) {
      if (s.x[i] >= lo && s.x[i] <= hi) {
        z.x.push_back(s.x[i]);
        z.y.push_back(s.y[i]);
      }
    }
    return z;
  };
  // Cumulative burn fraction over the burn's window, 180 to 900 deg.
  Series burnt{"burn fraction", "#8e44ad", {}, {}};
  {
    std::vector<std::pair<double, double>> w;
    for (const Sample& s : T) w.emplace_back(s.angle < 180 ? s.angle + 720 : s.angle, s.hrr);
    std::sort(w.begin(), w.end());
    double sum = 0, total = 0;
    for (std::size_t i = 1; i < w.size(); ++i) total += 0.5 * (w[i].second + w[i - 1].second) * (w[i].first - w[i - 1].first);
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (i > 0) sum += 0.5 * (w[i].second + w[i - 1].second) * (w[i].first - w[i - 1].first);
      if (w[i].first > 540) break;
      burnt.x.push_back(w[i].first);
      burnt.y.push_back(total > 0 ? sum / total : 0);
    }
  }
  Series logpv{"cylinder 1", "#1f4e9c", {}, {}};
  for (const Sample& s : T) {
    logpv.x.push_back(s.V * 1e3);
    logpv.y.push_back(s.p * 1e-5);
  }
  if (!logpv.x.empty()) {  // close the loop of the indicator diagram
    logpv.x.push_back(logpv.x.front());
    logpv.y.push_back(logpv.y.front());
  }
  Series imep{"IMEP", "#1f4e9c", {}, {}}, speed{"turbocharger speed", "#27ae60", {}, {}};
  Series boost{"boost", "#c0392b", {}, {}};
  Series turbine_op{"turbine operating point", "#1f4e9c", {}, {}};
  for (const auto& cf : run.cycles) {
    imep.x.push_back(cf.cycle);
    imep.y.push_back(cf.imep * 1e-5);
    speed.x.push_back(cf.cycle);
    speed.y.push_back(cf.turbo_rpm * 1e-3);
    boost.x.push_back(cf.cycle);
    boost.y.push_back(cf.boost * 1e-5);
    turbine_op.x.push_back(cf.turbine_mdot);
    turbine_op.y.push_back(cf.turbine_ratio);
  }
  const Books& b = f.books;
  const std::vector<std::pair<std::string, double>> energy = {
      {"heat released", b.fuel_energy},
      {"indicated work", b.work},
      {"wall heat", b.wall_heat},
      {"exhaust enthalpy rise", f.exhaust_enthalpy_rise},
      {"friction work", f.fmep * c.cylinders * (3.141592653589793 / 4 * c.bore * c.bore * c.stroke)},
      {"auxiliaries work", f.amep * c.cylinders * (3.141592653589793 / 4 * c.bore * c.bore * c.stroke)},
      {"balance residual", b.work + b.wall_heat + f.exhaust_enthalpy_rise - b.fuel_energy},
  };

  std::vector<std::pair<std::string, std::string>> files = {
      {"summary.json", summary_json(c, run)},
      {"trace.csv", trace_csv(T)},
      {"cycles.csv", cycles_csv(run.cycles)},
      {"pressure_hrr.svg",
       svg_plot("Cylinder 1, last cycle",
                {panel("Cylinder pressure", "crank angle, deg", "pressure, bar", {pressure}, false, false, events),
                 panel("Heat release rate", "crank angle, deg", "heat release rate, J/deg", {hrr}, false, false, events),
                 panel("Combustion, 330 to 450 deg", "crank angle, deg", "pressure, bar / heat release rate, J/deg",
                       {zoom(pressure, 330, 450, "pressure, zoom"), zoom(hrr, 330, 450, "heat release rate, zoom")}, false, false, burn_marks)})},
      {"temperature.svg",
       svg_plot("Cylinder 1, last cycle",
                {panel("Cylinder temperature: single zone and the NO model's burnt zone", "crank angle, deg",
                       "temperature, K",
                       {series("temperature", "#c0392b", [](const Sample& s) { return s.T; }),
                        burnt_zone("burnt zone", "#e67e22", [](const Sample& s) { return s.T_burnt; })},
                       false, false, events),
                 panel("NO in the burnt zone", "crank angle, deg", "NO mole fraction, ppm",
                       {burnt_zone("NO, burnt zone", "#27ae60", [](const Sample& s) { return s.y_no_burnt * 1e6; })},
                       false, false, events)})},
      {"burn.svg", svg_plot("Cylinder 1, last burn",
                            {panel("Cumulative burn fraction", "crank angle, deg", "burn fraction, -", {burnt}, false,
                                   false, burn_marks)})},
      {"valves.svg",
       svg_plot("Cylinder 1 gas exchange, last cycle",
                {panel("Effective valve areas", "crank angle, deg", "area, cm2",
                       {series("intake valve area", "#1f4e9c", [](const Sample& s) { return s.area_in * 1e4; }),
                        series("exhaust valve area", "#c0392b", [](const Sample& s) { return s.area_ex * 1e4; })},
                       false, false, events),
                 panel("Valve mass flows", "crank angle, deg", "mass flow, kg/s",
                       {series("intake valve flow", "#1f4e9c", [](const Sample& s) { return s.mdot_in; }),
                        series("exhaust valve flow", "#c0392b", [](const Sample& s) { return s.mdot_ex; })},
                       false, false, events)})},
      {"manifolds.svg",
       svg_plot("Manifolds, last cycle",
                {panel("Manifold pressures", "crank angle of cylinder 1, deg", "pressure, bar",
                       {series("intake manifold", "#1f4e9c", [](const Sample& s) { return s.p_intake * 1e-5; }),
                        series("exhaust manifold", "#c0392b", [](const Sample& s) { return s.p_exhaust * 1e-5; })})})},
      {"logp_logv.svg", svg_plot("Cylinder 1, last cycle",
                                 {panel("log p - log V diagram", "volume, dm3", "pressure, bar", {logpv}, true, true, {})})},
      {"convergence.svg",
       svg_plot("Convergence over the cycles",
                {panel("Indicated mean effective pressure", "cycle", "IMEP, bar", {imep}),
                 panel("Turbocharger speed", "cycle", "speed, 1000 rpm", {speed}),
                 panel("Boost pressure", "cycle", "boost, bar", {boost})})},
      {"turbine.svg", svg_plot("Turbine operating point over the cycles",
                               {panel("Turbine", "turbine mass flow, kg/s", "pressure ratio p3/p_ambient, -",
                                      {turbine_op})})},
      {"energy_balance.svg", svg_bars("Energy balance of the last cycle, all cylinders", "energy, J", energy)},
  };
  if (run.map) files.emplace_back("compressor_map.gp", compressor_map_script(*run.map, run));
  // Every file is written under its partial name first and renamed into
  // place once all are whole, summary.json last: a run that cannot write
  // one leaves none of them.
  const auto discard = [&] {
    std::error_code ec;
    for (const auto& file : files) std::filesystem::remove(partial_path(d / file.first), ec);
  };
  try {
    for (const auto& [name, text] : files) write_partial(d / name, text);
  } catch (const Error&) {
    discard();
    throw;
  }
  std::rotate(files.begin(), files.begin() + 1, files.end());
  for (const auto& [name, text] : files) {
    try {
      commit_partial(d / name);
    } catch (const Error&) {
      discard();
      std::error_code ec;
      for (const std::string& done : report.files) std::filesystem::remove(d / done, ec);
      throw;
    }
    report.files.push_back(name);
  }
  std::rotate(report.files.rbegin(), report.files.rbegin() + 1, report.files.rend());
  if (run.map) {
    const std::string script = "compressor_map.gp";
    const fs::path drawn = d / "compressor_map.svg";
    if (run_gnuplot(d, script, partial_path(drawn).filename().string()) && whole_svg(partial_path(drawn)) &&
        committed(drawn)) {
      report.files.push_back("compressor_map.svg");
    } else {
      std::error_code ec;
      fs::remove(partial_path(drawn), ec);
      report.notes.push_back("compressor_map.svg not drawn: gnuplot is not installed or failed (run gnuplot " +
                             script + " in " + dir + ")");
    }
  }
  return report;
}

}  // namespace ec::simulate
