#include "plots/simulate_plots.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "plots/compressor.h"
#include "plots/contours.h"
#include "plots/svg.h"

namespace ec::plots {

using namespace ec::model;

namespace {

// The frame of the compressor map on its 900 x 640 canvas: the plot area
// fixed, the legend in the column right of it.
constexpr double map_w = 900, map_h = 640, map_l = 0.09, map_r = 0.66, map_b = 0.11, map_t = 0.92;

// A gnuplot data block.
void block(std::ostringstream& o, const char* name, const std::string& text) {
  o << "$" << name << " << EOD\n" << text << "EOD\n";
}

// The speed lines as the library reads them (`measured_only`: the measured
// lines from choke to surge; else every line past surge down to 5 % of the
// surge flow), as gnuplot blocks of "flow ratio" lines; each measured
// line's choke end (largest flow) added to `ends` with its speed.
std::string line_data(const CompressorMap& map, bool measured_only, std::vector<ContourLabel>* ends) {
  std::ostringstream o;
  o.precision(10);
  for (std::size_t k = 0; k < map.points.size(); ++k) {
    if (measured_only && !map.measured[k]) continue;
    auto pts = map.points[k];
    std::sort(pts.begin(), pts.end());
    bool first = true;
    for (const auto& [ratio, flow] : pts) {
      const bool inside = ratio >= map.choke_ratio[k] && ratio <= map.surge_ratio[k];
      if (!(measured_only ? inside : flow >= 0.05 * map.surge_flow[k])) continue;
      if (first && ends) ends->push_back({flow, ratio, std::to_string(static_cast<long>(std::lround(map.speeds[k])))});
      first = false;
      o << flow << " " << ratio << "\n";
    }
    o << "\n";
  }
  return o.str();
}

// gnuplot script of the compressor map: the measured speed lines
// (corrected flow over pressure ratio) labelled with their speed, the
// isentropic efficiency as contours between them, the measured surge
// line, the lines the library reads when the map was prepared (the
// measured lines extended, lines below them and between them), the
// operating point of every cycle and the one the run ended at.
std::string compressor_map_script(const CompressorMap& map, const RunResult& run) {
  std::ostringstream o;
  o.precision(10);
  // The tool draws into a partial file of its own (-e "output=..."); the
  // script run by hand draws compressor_map.svg.
  o << "set terminal svg size 900,640 dynamic noenhanced font 'sans,12' background '#ffffff'\n"
       "if (!exists('output')) output = 'compressor_map.svg'\nset output output\n";
  std::vector<ContourLabel> speed_labels;
  const std::string measured = line_data(map, true, &speed_labels);
  double x_hi = 0, y_hi = 1;
  for (const auto& l : speed_labels) x_hi = std::max(x_hi, l.x);
  for (double r : map.surge_ratio) y_hi = std::max(y_hi, r);
  for (const auto& f : run.cycles) {
    x_hi = std::max(x_hi, f.compressor_flow_corr);
    y_hi = std::max(y_hi, f.compressor_ratio);
  }
  x_hi *= 1.12;
  y_hi = 1 + (y_hi - 1) * 1.06 + 0.02;
  const Area area{0, x_hi, 1, y_hi, map_w * (map_r - map_l), map_h * (map_t - map_b), 9};
  std::ostringstream labels;
  labels.precision(10);
  for (auto& l : speed_labels) {  // right of the choke end
    l.x += (text_width(l.text, area.font_px) / 2 + 4) / area.width_px * x_hi;
    labels << l.x << " " << l.y << " " << l.text << "\n";
  }
  if (map.prepared) block(o, "prepared", line_data(map, false, nullptr));
  block(o, "lines", measured);
  block(o, "speeds", labels.str());
  const Mesh mesh = efficiency_mesh(run.measured_flow_lines, run.measured_efficiency_lines);
  const std::vector<double> levels = contour_levels(mesh, 8);
  const ContourData eff = contour_data(label_contours(contour_lines(mesh, levels), levels, area, speed_labels));
  block(o, "efficiency", eff.lines);
  block(o, "efficiency_labels", eff.labels);
  std::ostringstream surge, cycles, end;
  surge.precision(10);
  cycles.precision(10);
  end.precision(10);
  for (std::size_t k = 0; k < map.points.size(); ++k) {
    if (map.measured[k]) surge << map.surge_flow[k] << " " << map.surge_ratio[k] << "\n";
  }
  for (const auto& f : run.cycles) cycles << f.compressor_flow_corr << " " << f.compressor_ratio << "\n";
  if (!run.cycles.empty()) end << run.cycles.back().compressor_flow_corr << " " << run.cycles.back().compressor_ratio << "\n";
  block(o, "surge", surge.str());
  block(o, "cycles", cycles.str());
  block(o, "end", end.str());
  o << "set title 'Compressor map and operating points'\n"
       "set xlabel 'corrected volume flow, m3/s'\nset ylabel 'pressure ratio p2/p1, -'\n"
       "set lmargin at screen " << map_l << "\nset rmargin at screen " << map_r << "\nset bmargin at screen " << map_b
    << "\nset tmargin at screen " << map_t << "\nset key at screen " << map_r + 0.02 << ", screen " << map_t
    << " left top Left reverse samplen 2\nset grid lc rgb '#dddddd'\n"
    << "set xrange [0:" << x_hi << "]\nset yrange [1:" << y_hi << "]\n";
  o << "plot ";
  if (map.prepared) o << "$prepared with lines lc rgb '#b8c4c8' dt 2 title 'lines the library reads', ";
  o << "$lines with lines lc rgb '#34495e' lw 1.5 title 'speed lines, rev/s', "
       "$speeds using 1:2:3 with labels font ',9' tc rgb '#34495e' notitle, ";
  if (!eff.lines.empty()) {
    o << "$efficiency with lines lc rgb '#2e8b57' dt 3 title 'isentropic efficiency, -', "
         "$efficiency_labels using 1:2:3 with labels font ',9' tc rgb '#2e8b57' notitle, ";
  }
  o << "$surge with linespoints lc rgb '#c0392b' pt 7 ps 0.5 title 'surge line (measured)', "
       "$cycles with linespoints lc rgb '#1f4e9c' pt 6 ps 0.6 title 'operating point per cycle'";
  if (!run.cycles.empty()) {
    o << ", $end with points pt 7 ps 1.6 lc rgb '#e67e22' title '" << (run.settled ? "settled point" : "last cycle (not settled)")
      << "'";
  }
  o << "\n";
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

// The combustion window: pressure on the left axis, the heat release rate
// on the right one.
Panel zoom_panel(Series pressure, Series hrr, std::vector<Marker> markers) {
  hrr.right_axis = true;
  Panel p = panel("Combustion, 330 to 450 deg", "crank angle, deg", "pressure, bar", {std::move(pressure), std::move(hrr)},
                  false, false, std::move(markers));
  p.y2_label = "heat release rate, J/deg";
  return p;
}

// A figure over the cycles of the run.
Panel cycle_panel(std::string title, std::string y_label, Series s) {
  Panel p = panel(std::move(title), "cycle, -", std::move(y_label), {std::move(s)});
  p.integer_x = true;
  return p;
}

// A series over the crank angle of the trace.
template <class Y>
Series over_angle(const std::vector<Sample>& T, const std::string& name, const std::string& colour, Y y_of) {
  Series s{name, colour, {}, {}};
  for (const Sample& x : T) {
    s.x.push_back(x.angle);
    s.y.push_back(y_of(x));
  }
  return s;
}

// A series of the burnt zone, which exists from the start of combustion to
// exhaust valve opening.
template <class Y>
Series burnt_zone(const std::vector<Sample>& T, const std::string& name, const std::string& colour, Y y_of) {
  Series s{name, colour, {}, {}};
  for (const Sample& x : T) {
    if (!(x.T_burnt > 0)) continue;
    s.x.push_back(x.angle);
    s.y.push_back(y_of(x));
  }
  return s;
}

// The points of `s` with x in [lo, hi], under another name.
Series zoom(const Series& s, double lo, double hi, const std::string& name) {
  Series z{name, s.colour, {}, {}};
  for (std::size_t i = 0; i < s.x.size(); ++i) {
    if (s.x[i] >= lo && s.x[i] <= hi) {
      z.x.push_back(s.x[i]);
      z.y.push_back(s.y[i]);
    }
  }
  return z;
}

// TDC, the start of injection and the valve events of cylinder 1: intake
// closing and exhaust opening, from the effective areas of the trace.
std::vector<Marker> cycle_events(const std::vector<Sample>& T, const CycleFigures& f) {
  double ivc = 0, evo = 0;
  for (std::size_t i = 1; i < T.size(); ++i) {
    const CylinderSample &before = T[i - 1].cylinder1(), &at = T[i].cylinder1();
    if (before.area_in > 0 && at.area_in <= 0 && T[i].angle > 90 && T[i].angle < 360) ivc = T[i].angle;
    if (before.area_ex <= 0 && at.area_ex > 0 && T[i].angle > 360) evo = T[i].angle;
  }
  return {{360, "TDC"}, {f.injection_start, "SOI"}, {ivc, "IVC"}, {evo, "EVO"}};
}

// Cumulative burn fraction over the burn's window, 180 to 900 deg (shown to 540).
Series burn_fraction(const std::vector<Sample>& T) {
  Series burnt{"burn fraction", "#8e44ad", {}, {}};
  std::vector<std::pair<double, double>> w;
  for (const Sample& s : T) w.emplace_back(s.angle < 180 ? s.angle + 720 : s.angle, s.cylinder1().hrr);
  std::sort(w.begin(), w.end());
  double sum = 0, total = 0;
  for (std::size_t i = 1; i < w.size(); ++i) total += 0.5 * (w[i].second + w[i - 1].second) * (w[i].first - w[i - 1].first);
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (i > 0) sum += 0.5 * (w[i].second + w[i - 1].second) * (w[i].first - w[i - 1].first);
    if (w[i].first > 540) break;
    burnt.x.push_back(w[i].first);
    burnt.y.push_back(total > 0 ? sum / total : 0);
  }
  return burnt;
}

// The indicator diagram of cylinder 1, its loop closed.
Series indicator_loop(const std::vector<Sample>& T) {
  Series logpv{"cylinder 1", "#1f4e9c", {}, {}};
  for (const Sample& s : T) {
    logpv.x.push_back(s.cylinder1().V * 1e3);
    logpv.y.push_back(s.cylinder1().p * 1e-5);
  }
  if (!logpv.x.empty()) {
    logpv.x.push_back(logpv.x.front());
    logpv.y.push_back(logpv.y.front());
  }
  return logpv;
}

// A figure of every cycle over the cycle number.
template <class Y>
Series over_cycles(const RunResult& run, const std::string& name, const std::string& colour, Y y_of) {
  Series s{name, colour, {}, {}};
  for (const auto& cf : run.cycles) {
    s.x.push_back(cf.cycle);
    s.y.push_back(y_of(cf));
  }
  return s;
}

// The turbine's operating point cycle by cycle, in order, with the first
// cycle and the last (which a settled run settled at) marked.
std::vector<Series> turbine_path(const RunResult& run) {
  Series path{"operating point per cycle", "#1f4e9c", {}, {}};
  path.dots = 2.5;
  path.arrows = true;
  for (const auto& cf : run.cycles) {
    path.x.push_back(cf.turbine_mdot);
    path.y.push_back(cf.turbine_ratio);
  }
  Series first{"cycle 1", "#27ae60", {}, {}}, last{run.settled ? "settled cycle" : "last cycle", "#c0392b", {}, {}};
  first.line = last.line = false;
  first.dots = last.dots = 5;
  if (!run.cycles.empty()) {
    first.x = {run.cycles.front().turbine_mdot};
    first.y = {run.cycles.front().turbine_ratio};
    last.x = {run.cycles.back().turbine_mdot};
    last.y = {run.cycles.back().turbine_ratio};
  }
  return {path, first, last};
}

// The energy balance of the last cycle over all cylinders. The indicated
// work is the brake work and what friction and the auxiliaries take of it:
// W = (bmep + fmep + amep) V_total.
std::vector<Bar> energy_bars(const EngineConfig& c, const CycleFigures& f) {
  const Books& b = f.books;
  const double V_total = c.cylinders * (3.141592653589793 / 4 * c.bore * c.bore * c.stroke);
  const double friction = f.fmep * V_total, auxiliaries = f.amep * V_total;
  return {
      {"heat released", {{"heat released", b.fuel_energy}}},
      {"indicated work",
       {{"brake work", b.work - friction - auxiliaries}, {"friction", friction}, {"auxiliaries", auxiliaries}}},
      {"wall heat", {{"wall heat", b.wall_heat}}},
      {"exhaust enthalpy rise", {{"exhaust enthalpy rise", f.exhaust_enthalpy_rise}}},
      {"balance residual", {{"balance residual", b.work + b.wall_heat + f.exhaust_enthalpy_rise - b.fuel_energy}}},
  };
}

}  // namespace

std::vector<std::pair<std::string, std::string>> simulate_plots(const EngineConfig& c, const RunResult& run) {
  const auto& T = run.trace;
  const auto series = [&T](const std::string& name, const std::string& colour, auto y_of) {
    return over_angle(T, name, colour, y_of);
  };
  const CycleFigures f = run.cycles.empty() ? CycleFigures{} : run.cycles.back();
  const std::vector<Marker> events = cycle_events(T, f);
  const std::vector<Marker> burn_marks = {{360, "TDC"}, {f.burn.ca10, "CA10"}, {f.burn.ca50, "CA50"}, {f.burn.ca90, "CA90"}};
  const Series pressure = series("pressure", "#1f4e9c", [](const Sample& s) { return s.cylinder1().p * 1e-5; });
  const Series hrr = series("heat release rate", "#c0392b", [](const Sample& s) { return s.cylinder1().hrr; });
  const Series burnt = burn_fraction(T), logpv = indicator_loop(T);
  const Series imep = over_cycles(run, "IMEP", "#1f4e9c", [](const CycleFigures& cf) { return cf.imep * 1e-5; });
  const Series speed =
      over_cycles(run, "turbocharger speed", "#27ae60", [](const CycleFigures& cf) { return cf.turbo_rpm * 1e-3; });
  const Series boost = over_cycles(run, "boost", "#c0392b", [](const CycleFigures& cf) { return cf.boost * 1e-5; });
  const std::vector<Bar> energy = energy_bars(c, f);

  std::vector<std::pair<std::string, std::string>> files = {
      {"pressure_hrr.svg",
       svg_plot("Cylinder 1, last cycle",
                {panel("Cylinder pressure", "crank angle, deg", "pressure, bar", {pressure}, false, false, events),
                 panel("Heat release rate", "crank angle, deg", "heat release rate, J/deg", {hrr}, false, false, events),
                 zoom_panel(zoom(pressure, 330, 450, "pressure, zoom"), zoom(hrr, 330, 450, "heat release rate, zoom"),
                            burn_marks)})},
      {"temperature.svg",
       svg_plot("Cylinder 1, last cycle",
                {panel("Cylinder temperature: single zone and the NO model's burnt zone", "crank angle, deg",
                       "temperature, K",
                       {series("temperature", "#c0392b", [](const Sample& s) { return s.cylinder1().T; }),
                        burnt_zone(T, "burnt zone", "#e67e22", [](const Sample& s) { return s.T_burnt; })},
                       false, false, events),
                 panel("NO in the burnt zone", "crank angle, deg", "NO mole fraction, ppm",
                       {burnt_zone(T, "NO, burnt zone", "#27ae60", [](const Sample& s) { return s.y_no_burnt * 1e6; })},
                       false, false, events)})},
      {"burn.svg", svg_plot("Cylinder 1, last burn",
                            {panel("Cumulative burn fraction", "crank angle, deg", "burn fraction, -", {burnt}, false,
                                   false, burn_marks)})},
      {"valves.svg",
       svg_plot("Cylinder 1 gas exchange, last cycle",
                {panel("Effective valve areas", "crank angle, deg", "area, cm2",
                       {series("intake valve area", "#1f4e9c", [](const Sample& s) { return s.cylinder1().area_in * 1e4; }),
                        series("exhaust valve area", "#c0392b", [](const Sample& s) { return s.cylinder1().area_ex * 1e4; })},
                       false, false, events),
                 panel("Valve mass flows", "crank angle, deg", "mass flow, kg/s",
                       {series("intake valve flow", "#1f4e9c", [](const Sample& s) { return s.cylinder1().mdot_in; }),
                        series("exhaust valve flow", "#c0392b", [](const Sample& s) { return s.cylinder1().mdot_ex; })},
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
                {cycle_panel("Indicated mean effective pressure", "IMEP, bar", imep),
                 cycle_panel("Turbocharger speed", "speed, 1000 rpm", speed),
                 cycle_panel("Boost pressure", "boost, bar", boost)})},
      {"turbine.svg", svg_plot("Turbine operating point over the cycles",
                               {panel("Turbine", "turbine mass flow, kg/s", "pressure ratio p3/p_ambient, -",
                                      turbine_path(run))})},
      {"energy_balance.svg", svg_bars("Energy balance of the last cycle, all cylinders", "energy, J", energy)},
  };
  if (run.map) files.emplace_back(compressor_map_script_name, compressor_map_script(*run.map, run));
  return files;
}

}  // namespace ec::plots
