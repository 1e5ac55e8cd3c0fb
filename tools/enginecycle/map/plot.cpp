// The plots of a map, drawn by gnuplot from data files written beside them.
// The contours are the tool's own, over the speed x load mesh of the valid
// points only, each line cut where its label sits.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

#include "output.h"
#include "child_process.h"
#include "error.h"
#include "model/compressor_map.h"
#include "plots/compressor.h"
#include "plots/contours.h"
#include "plots/gnuplot.h"
#include "plots/svg.h"
#include "values.h"

namespace ec::map {

namespace fs = std::filesystem;

namespace {

double figure(const Row& row, const char* key) {
  return row.probe && row.probe->record.summary ? number(*row.probe->record.summary, key) : NAN;
}

bool settled(const Row& row) {
  return row.probe && (row.probe->record.outcome == Outcome::valid || row.probe->record.outcome == Outcome::invalid);
}

std::string num(double v) { return std::isfinite(v) ? tool::format_number(v) : "NaN"; }

// A gnuplot string literal.
std::string quoted(const std::string& text) {
  std::string q = "'";
  for (const char c : text) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

// Every plot has the same frame: the plot area fixed on the canvas, the
// legend in the column right of it, so that no legend squeezes its plot.
constexpr double canvas_w = 900, canvas_h = 600, frame_l = 0.10, frame_r = 0.70, frame_b = 0.12, frame_t = 0.91;

constexpr const char* terminal =
    "set terminal svg size 900,600 dynamic noenhanced font 'sans,12' background '#ffffff'\n"
    "set grid lc rgb '#dddddd'\n"
    "set lmargin at screen 0.10\nset rmargin at screen 0.70\nset bmargin at screen 0.12\nset tmargin at screen 0.91\n"
    "set key at screen 0.72, screen 0.91 left top Left reverse samplen 2\n";

struct Plot {
  std::string name;    // file name without .svg
  std::string script;  // gnuplot commands after the terminal
};

// The point markers of a plot, each drawn (and in the legend) only when it
// has points: `file` columns 1:2 are the position, `flag` the column that
// says which kind a point is (1 valid, 0 invalid, -1 unsettled).
std::string point_layers(const std::string& file, int flag, const std::vector<int>& kinds) {
  std::string s;
  const auto has = [&](int k) { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); };
  const auto layer = [&](int k, const char* style, const char* title) {
    s += ", \\\n  " + quoted(file) + " using 1:($" + std::to_string(flag) + " == " + std::to_string(k) +
         " ? $2 : NaN) with points " + style + " title " + quoted(title);
  };
  if (has(1)) layer(1, "pt 7 ps 0.6 lc rgb '#404040'", "valid point");
  if (has(0)) layer(0, "pt 2 ps 1 lw 1.5 lc rgb '#c03020'", "invalid point");
  if (has(-1)) layer(-1, "pt 6 ps 1 lw 1.5 lc rgb '#d08000'", "unsettled point (last cycle)");
  return s;
}

// The speed x load mesh: a row per speed, the loads in map order, the
// position of every settled point and the figure of the valid ones.
plots::Mesh load_mesh(const std::map<double, std::vector<const Row*>>& by_speed, const ContourQuantity& q) {
  plots::Mesh m;
  std::size_t loads = by_speed.empty() ? 0 : by_speed.begin()->second.size();
  for (const auto& [speed, list] : by_speed) loads = std::min(loads, list.size());
  m.cols = loads;
  for (const auto& [speed, list] : by_speed) {
    for (std::size_t j = 0; j < loads; ++j) {
      const Row& r = *list[j];
      m.x.push_back(speed);
      m.y.push_back(settled(r) ? figure(r, "bmep_bar") : NAN);
      const bool shown = settled(r) && r.valid && (!q.per_brake_work || figure(r, "bmep_bar") > 0);
      m.z.push_back(shown ? figure(r, q.key) : NAN);
    }
    ++m.rows;
  }
  return m;
}

struct Ranges {
  double x_lo, x_hi, y_lo, y_hi;
};

std::string range_commands(const Ranges& r) {
  return "set xrange [" + num(r.x_lo) + ":" + num(r.x_hi) + "]\nset yrange [" + num(r.y_lo) + ":" + num(r.y_hi) + "]\n";
}

plots::Area area_of(const Ranges& r) {
  return {r.x_lo, r.x_hi, r.y_lo, r.y_hi, canvas_w * (frame_r - frame_l), canvas_h * (frame_t - frame_b), 9};
}

// Contours of one quantity over speed x BMEP, with the points and the
// full-load line; their data written into `data`.
Plot contour_plot(const ContourQuantity& q, const fs::path& data, const plots::Mesh& mesh, const Ranges& ranges,
                  const std::vector<int>& kinds, bool full_load) {
  const std::vector<double> levels = plots::contour_levels(mesh, 10);
  const plots::LabelledContours c =
      plots::label_contours(plots::contour_lines(mesh, levels), levels, area_of(ranges));
  const plots::ContourData d = plots::contour_data(c);
  const std::string name = q.name;
  write_whole(data / (name + "_contours.dat"), "# speed_rpm bmep_bar, one block per piece of a contour line\n" + d.lines);
  write_whole(data / (name + "_labels.dat"), "# speed_rpm bmep_bar level\n" + d.labels);
  std::ostringstream s;
  s << "set title " << quoted(q.title) << "\nset xlabel 'engine speed, rpm'\nset ylabel 'BMEP, bar'\n"
    << range_commands(ranges) << "plot NaN notitle";
  if (!c.lines.empty()) {
    s << ", \\\n  " << quoted("plots/" + name + "_contours.dat") << " using 1:2 with lines lc rgb '#3060a0' title "
      << quoted("contour lines") << ", \\\n  " << quoted("plots/" + name + "_labels.dat")
      << " using 1:2:3 with labels font ',9' tc rgb '#3060a0' notitle";
  }
  s << point_layers("plots/grid.dat", 3, kinds);
  if (full_load) s << ", \\\n  'plots/full_load.dat' using 1:4 with linespoints lw 2 pt 5 lc rgb 'black' title 'full load'";
  s << "\n";
  return {name, s.str()};
}

// The compressor map: the measured speed lines labelled with their speed,
// efficiency contours between them, and every settled point of the map.
Plot compressor_plot(const fs::path& data, const std::optional<fs::path>& compressor_map, const std::vector<Row>& rows) {
  // A map that does not read is left out of the plot.
  const auto flow = compressor_map ? model::readable_map_lines(compressor_map->string()) : std::nullopt;
  const auto eta =
      compressor_map ? model::readable_map_lines((compressor_map->parent_path() / "etadat.dat").string()) : std::nullopt;
  std::ostringstream lines, labels, pts;
  lines << "# corrected_flow_m3s pressure_ratio corrected_speed_rps\n";
  labels << "# corrected_flow_m3s pressure_ratio corrected_speed_rps, beside the choke end of each line\n";
  Ranges r{0, 0, 1, 1};
  std::vector<plots::ContourLabel> speed_labels;  // at the choke end of each line, then moved right of it
  for (const auto& line : flow ? *flow : std::vector<model::MapLine>{}) {
    auto by_ratio = line.points;
    std::sort(by_ratio.begin(), by_ratio.end());
    for (const auto& [ratio, q] : by_ratio) {
      lines << num(q) << " " << num(ratio) << " " << num(line.speed) << "\n";
      r.x_hi = std::max(r.x_hi, q);
      r.y_hi = std::max(r.y_hi, ratio);
    }
    lines << "\n";
    if (!by_ratio.empty()) speed_labels.push_back({by_ratio.front().second, by_ratio.front().first, num(std::round(line.speed))});
  }
  pts << "# corrected_flow_m3s pressure_ratio valid full_load\n";
  std::vector<int> kinds;
  bool full = false;
  for (const Row& row : rows) {
    if (!settled(row)) continue;
    const double q = figure(row, "compressor_corrected_flow_m3_per_s"), ratio = figure(row, "compressor_pressure_ratio");
    pts << num(q) << " " << num(ratio) << " " << (row.valid ? 1 : 0) << " " << (row.kind == Kind::full_load ? 1 : 0)
        << "\n";
    kinds.push_back(row.valid ? 1 : 0);
    full = full || (row.kind == Kind::full_load && row.valid);
    if (std::isfinite(q)) r.x_hi = std::max(r.x_hi, q);
    if (std::isfinite(ratio)) r.y_hi = std::max(r.y_hi, ratio);
  }
  r.x_hi *= 1.08;
  r.y_hi = 1 + (r.y_hi - 1) * 1.06 + 0.01;
  const plots::Area area = area_of(r);
  for (auto& l : speed_labels) {
    l.x += (plots::text_width(l.text, area.font_px) / 2 + 4) / area.width_px * (r.x_hi - r.x_lo);
    labels << num(l.x) << " " << num(l.y) << " " << l.text << "\n";
  }
  write_whole(data / "speed_lines.dat", lines.str());
  write_whole(data / "speed_labels.dat", labels.str());
  write_whole(data / "compressor_points.dat", pts.str());
  std::string s = "set title 'Compressor map'\nset xlabel 'corrected volume flow, m3/s'\n"
                  "set ylabel 'pressure ratio p2/p1, -'\n" + range_commands(r) + "plot NaN notitle";
  if (flow && !flow->empty()) {
    s += ", \\\n  'plots/speed_lines.dat' using 1:2 with lines lc rgb '#9090b0' title 'speed lines, rev/s', \\\n"
         "  'plots/speed_labels.dat' using 1:2:3 with labels font ',9' tc rgb '#707090' notitle";
  }
  if (flow && eta) {
    const plots::Mesh mesh = plots::efficiency_mesh(*flow, *eta);
    const std::vector<double> levels = plots::contour_levels(mesh, 8);
    const plots::ContourData d =
        plots::contour_data(plots::label_contours(plots::contour_lines(mesh, levels), levels, area, speed_labels));
    write_whole(data / "efficiency_contours.dat", "# corrected_flow_m3s pressure_ratio\n" + d.lines);
    write_whole(data / "efficiency_labels.dat", "# corrected_flow_m3s pressure_ratio efficiency\n" + d.labels);
    if (!d.lines.empty()) {
      s += ", \\\n  'plots/efficiency_contours.dat' using 1:2 with lines dt 2 lc rgb '#2e8b57' "
           "title 'isentropic efficiency, -', \\\n"
           "  'plots/efficiency_labels.dat' using 1:2:3 with labels font ',8' tc rgb '#2e8b57' notitle";
    }
  }
  s += point_layers("plots/compressor_points.dat", 3, kinds);
  if (full) {
    s += ", \\\n  'plots/compressor_points.dat' using 1:($4 > 0 && $3 > 0 ? $2 : NaN) with points pt 4 ps 1.4 lw 2 "
         "lc rgb 'black' title 'full load'";
  }
  return {"compressor_map", s + "\n"};
}

// A setting of the row's varied keys, or none.
const Setting* setting(const Row& r, const std::string& key) {
  const auto it = std::find_if(r.settings.begin(), r.settings.end(), [&](const Setting& s) { return s.key == key; });
  return it == r.settings.end() ? nullptr : &*it;
}

// NO against BSFC from a map that varies the EGR rate target and the timing
// (ca50_target_deg or injection_start): one line per EGR rate, its points
// along the timing, at the speed and fuel of the first such row. None when
// the map varies neither.
std::optional<Plot> tradeoff_plot(const fs::path& data, const std::vector<Row>& rows) {
  const Row* first = nullptr;
  std::string timing;
  for (const Row& r : rows) {
    for (const char* key : {"ca50_target_deg", "injection_start"}) {
      if (!first && setting(r, "egr_rate_target") && setting(r, key) && r.probe) {
        first = &r;
        timing = key;
      }
    }
  }
  if (!first) return std::nullopt;
  std::map<double, std::vector<std::pair<double, const Row*>>> lines;  // EGR target -> (timing, row)
  for (const Row& r : rows) {
    if (!settled(r) || r.speed_rpm != first->speed_rpm || r.probe->fuel_mass_mg != first->probe->fuel_mass_mg) continue;
    const Setting* egr = setting(r, "egr_rate_target");
    const Setting* t = setting(r, timing);
    if (egr && t) lines[std::stod(egr->value)].emplace_back(std::stod(t->value), &r);
  }
  std::ostringstream out, plot;
  out << "# bsfc_g_per_kWh nox_g_per_kWh " << timing << " egr_rate valid; one block per EGR rate target\n";
  plot << "set title " << quoted("NO against BSFC at " + num(first->speed_rpm) + " rpm, " +
                                 num(first->probe->fuel_mass_mg) + " mg: EGR rate x " + timing)
       << "\nset xlabel 'BSFC, g/kWh'\nset ylabel 'NO as NO2, g/kWh'\nplot ";
  int block = 0;
  for (auto& [egr, points] : lines) {
    std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [t, r] : points) {
      out << num(figure(*r, "bsfc_g_per_kWh")) << " " << num(figure(*r, "nox_g_per_kWh")) << " " << num(t) << " "
          << num(figure(*r, "egr_rate")) << " " << (r->valid ? 1 : 0) << "\n";
    }
    out << "\n\n";
    plot << (block ? ", \\\n  " : "") << "'plots/nox_bsfc_tradeoff.dat' index " << block
         << " using 1:2 with linespoints lw 2 pt 7 title " << quoted("EGR target " + num(100 * egr) + " %")
         << ", \\\n  'plots/nox_bsfc_tradeoff.dat' index " << block
         << " using 1:2:(sprintf('%g',$3)) with labels font ',8' offset 1,0.6 notitle";
    ++block;
  }
  plot << "\n";
  write_whole(data / "nox_bsfc_tradeoff.dat", out.str());
  return Plot{"nox_bsfc_tradeoff", plot.str()};
}

// grid.dat: every point of the speed x load mesh, one block per speed, and
// the quantities drawn as contours. Settled points lie at their BMEP,
// unsettled ones at their last cycle's; `kinds` gets the kind of every
// point placed, `ranges` widens to hold them. The number of settled points
// placed.
std::size_t write_grid(const fs::path& data, const std::map<double, std::vector<const Row*>>& by_speed,
                       std::vector<int>& kinds, Ranges& ranges) {
  std::size_t finite = 0;
  std::ostringstream out;
  out << "# speed_rpm bmep_bar point (1 valid, 0 invalid, -1 unsettled)";
  for (const auto& q : contour_quantities()) out << " " << q.key;
  out << "\n";
  for (const auto& [speed, list] : by_speed) {
    for (const Row* r : list) {
      const double bmep = figure(*r, "bmep_bar");
      const int kind = settled(*r) ? (r->valid ? 1 : 0) : -1;
      if (std::isfinite(bmep)) {
        kinds.push_back(kind);
        ranges.y_hi = std::max(ranges.y_hi, bmep);
        ranges.y_lo = std::min(ranges.y_lo, bmep);
      }
      ranges.x_lo = std::min(ranges.x_lo, speed);
      ranges.x_hi = std::max(ranges.x_hi, speed);
      finite += settled(*r) && std::isfinite(bmep);
      out << num(speed) << " " << num(bmep) << " " << kind;
      for (const auto& q : contour_quantities()) out << " " << num(settled(*r) ? figure(*r, q.key) : NAN);
      out << "\n";
    }
    out << "\n";
  }
  write_whole(data / "grid.dat", out.str());
  return finite;
}

// Runs gnuplot on every plot at once, each drawing under a partial name,
// and renames what was drawn whole into place.
void draw(const fs::path& dir, const std::vector<Plot>& plots, PlotResult& result) {
  const fs::path data = dir / "plots";
  tool::ProcessPool pool(plots.size());
  for (std::size_t i = 0; i < plots.size(); ++i) {
    const fs::path script = data / (plots[i].name + ".gp");
    // The map has gnuplot draw into a partial file (-e "output = ..."),
    // renamed into place once whole; run by hand, the script draws NAME.svg.
    write_whole(script, "cd " + quoted(dir.string()) + "\n" + terminal + "if (!exists('output')) output = " +
                            quoted(plots[i].name + ".svg") + "\nset output output\n" + plots[i].script);
    pool.start(i, {{"gnuplot", "-e", "output = " + quoted(plots[i].name + ".svg.part"), script.string()}, "/dev/null",
                   (data / (plots[i].name + ".log")).string(), "", 60});
  }
  std::vector<bool> drawn(plots.size(), false);
  for (std::size_t ended = 0; ended < plots.size();) {
    for (const auto& [i, end] : pool.wait(std::chrono::milliseconds(1000))) {
      ++ended;
      if (end.kind == ChildEnd::not_started) {
        result.problem = "gnuplot is not installed (Debian package gnuplot-nox)";
      } else if (end.kind == ChildEnd::exited && end.code == 0) {
        drawn[i] = true;
      } else if (result.problem.empty()) {
        result.problem = "gnuplot failed on " + plots[i].name + ".svg, see " + (data / (plots[i].name + ".log")).string();
      }
    }
  }
  // A plot gnuplot drew whole goes into place; one cut short (a full disk)
  // is a failed write.
  std::string failed;
  for (std::size_t i = 0; i < plots.size(); ++i) {
    const fs::path svg = dir / (plots[i].name + ".svg");
    const fs::path partial = fs::path(svg).concat(".part");
    std::error_code ec, gone;
    if (!drawn[i]) {
      fs::remove(partial, gone);
      continue;
    }
    if (!plots::whole_svg(partial)) ec = std::make_error_code(std::errc::io_error);
    else if (fs::is_directory(svg, gone)) ec = std::make_error_code(std::errc::is_a_directory);
    else fs::rename(partial, svg, ec);
    if (ec) {
      fs::remove(partial, gone);
      if (failed.empty()) failed = "cannot write " + svg.string() + ": " + ec.message();
      continue;
    }
    result.written.push_back(plots[i].name + ".svg");
  }
  if (!failed.empty()) throw tool::Error(failed);
}

}  // namespace

const std::vector<ContourQuantity>& contour_quantities() {
  static const std::vector<ContourQuantity> q = {
      {"bsfc_map", "bsfc_g_per_kWh", "BSFC, g/kWh", true},
      {"lambda_map", "lambda", "excess-air ratio lambda, -"},
      {"exhaust_temperature_map", "turbine_inlet_temperature_K", "turbine inlet temperature, K"},
      {"nox_map", "nox_g_per_kWh", "NO as NO2, g/kWh", true},
  };
  return q;
}

const std::vector<std::string>& plot_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {"full_load.svg"};
    for (const auto& q : contour_quantities()) n.push_back(std::string(q.name) + ".svg");
    n.push_back("compressor_map.svg");
    n.push_back("nox_bsfc_tradeoff.svg");
    return n;
  }();
  return names;
}

PlotResult write_plots(const fs::path& dir, const std::vector<Row>& rows, const std::optional<fs::path>& compressor_map) {
  PlotResult result;
  const fs::path data = dir / "plots";
  std::error_code ec;
  fs::create_directories(data, ec);

  // The speed x load plots show the rows of the first row's own keys (the
  // first combination of the varied keys); the compressor map every row.
  const auto first_combination = [&](const Row& r) { return r.settings == rows.front().settings; };
  // Full load, in speed order.
  std::vector<const Row*> full;
  for (const Row& r : rows) {
    if (r.kind == Kind::full_load && r.valid && settled(r) && first_combination(r)) full.push_back(&r);
  }
  std::sort(full.begin(), full.end(), [](const Row* a, const Row* b) { return a->speed_rpm < b->speed_rpm; });
  Ranges ranges{1e300, -1e300, 0, 0};
  {
    std::ostringstream out;
    out << "# speed_rpm brake_torque_Nm brake_power_kW bmep_bar\n";
    for (const Row* r : full) {
      out << num(r->speed_rpm) << " " << num(figure(*r, "brake_torque_Nm")) << " "
          << num(figure(*r, "brake_power_kW")) << " " << num(figure(*r, "bmep_bar")) << "\n";
      ranges.y_hi = std::max(ranges.y_hi, figure(*r, "bmep_bar"));
    }
    write_whole(data / "full_load.dat", out.str());
  }

  // The speed x load mesh: one block per speed, the loads in map order.
  std::map<double, std::vector<const Row*>> by_speed;
  for (const Row& r : rows) {
    if (r.kind != Kind::full_load && first_combination(r)) by_speed[r.speed_rpm].push_back(&r);
  }
  std::vector<int> kinds;
  const std::size_t finite = write_grid(data, by_speed, kinds, ranges);
  const double pad = 0.04 * std::max(1.0, ranges.x_hi - ranges.x_lo);
  ranges = {ranges.x_lo - pad, ranges.x_hi + pad, std::min(0.0, ranges.y_lo), ranges.y_hi * 1.06 + 0.1};

  std::vector<Plot> plots;
  if (!full.empty()) {
    plots.push_back(
        {"full_load",
         "set title 'Full load'\nset xlabel 'engine speed, rpm'\n"
         "set ylabel 'brake torque, N m'\nset y2label 'brake power, kW'\nset ytics nomirror\nset y2tics\n"
         "set rmargin at screen 0.64\n"
         "plot 'plots/full_load.dat' using 1:2 axes x1y1 with linespoints lw 2 pt 7 lc rgb '#3060a0' title 'torque', \\\n"
         "  'plots/full_load.dat' using 1:3 axes x1y2 with linespoints lw 2 pt 5 lc rgb '#c03020' title 'power'\n"});
  }
  // Contours need a mesh of at least two speeds and two loads.
  const bool mesh = by_speed.size() >= 2 && by_speed.begin()->second.size() >= 2 && finite >= 4;
  if (mesh) {
    for (const auto& q : contour_quantities()) {
      plots.push_back(contour_plot(q, data, load_mesh(by_speed, q), ranges, kinds, !full.empty()));
    }
  }
  if (std::optional<Plot> p = tradeoff_plot(data, rows)) plots.push_back(std::move(*p));
  plots.push_back(compressor_plot(data, compressor_map, rows));

  draw(dir, plots, result);
  return result;
}

}  // namespace ec::map
