// The plots of a map, drawn by gnuplot from data files written beside them:
// contours come from gnuplot's own contouring of the speed x load mesh.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <fstream>
#include <map>
#include <sstream>

#include "output.h"
#include "plots/gnuplot.h"
#include "child_process.h"
#include "error.h"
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

// The speed lines of a compressor map file: a count, then per line its
// speed and number of points, then that many (pressure ratio, flow) lines;
// text after the numbers of a line is a comment. Empty when unreadable.
std::vector<std::pair<double, std::vector<std::pair<double, double>>>> speed_lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::vector<double>> lines;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<double> numbers;
    for (std::string w; words >> w;) {
      const auto v = tool::parse_number(w);
      if (!v) break;
      numbers.push_back(*v);
    }
    if (!numbers.empty()) lines.push_back(numbers);
  }
  std::vector<std::pair<double, std::vector<std::pair<double, double>>>> out;
  if (lines.empty()) return {};
  const int count = static_cast<int>(lines[0][0]);
  std::size_t at = 1;
  for (int k = 0; k < count; ++k) {
    if (at >= lines.size() || lines[at].size() < 2) return {};
    const double speed = lines[at][0];
    const int n = static_cast<int>(lines[at][1]);
    ++at;
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < n; ++i, ++at) {
      if (at >= lines.size() || lines[at].size() < 2) return {};
      points.emplace_back(lines[at][1], lines[at][0]);  // (flow, ratio)
    }
    out.emplace_back(speed, std::move(points));
  }
  return out;
}

constexpr const char* terminal =
    "set terminal svg size 900,600 dynamic noenhanced font 'sans,12' background '#ffffff'\n"
    "set grid lc rgb '#dddddd'\n";

struct Plot {
  std::string name;    // file name without .svg
  std::string script;  // gnuplot commands after the terminal
};

// Contours of one figure over speed x BMEP, from the mesh in grid.dat
// (column `column`), with the grid points and the full-load line.
Plot contour_plot(const std::string& name, int column, const std::string& title, bool full_load) {
  std::ostringstream s;
  s << "set contour base\nset cntrparam bspline\nset cntrparam levels auto 12\nunset surface\nset view map\n"
    << "set table " << quoted("plots/" + name + "_contours.dat") << "\n"
    << "splot 'plots/grid.dat' using 1:2:" << column << " with lines\n"
    << "unset table\nunset contour\n"
    << "set title " << quoted(title) << "\nset xlabel 'engine speed (rpm)'\nset ylabel 'BMEP (bar)'\n"
    << "set key outside right top\n"
    << "plot " << quoted("plots/" + name + "_contours.dat") << " using 1:2 with lines lc rgb '#3060a0' title "
    << quoted(title) << ", \\\n"
    << "  " << quoted("plots/" + name + "_contours.dat")
    << " using 1:2:(sprintf('%g',$3)) every 6 with labels font ',9' tc rgb '#3060a0' notitle, \\\n"
    << "  'plots/grid.dat' using 1:($7 > 0 ? $2 : NaN) with points pt 7 ps 0.6 lc rgb '#404040' title 'valid point', \\\n"
    << "  'plots/grid.dat' using 1:($7 > 0 ? NaN : $2) with points pt 2 ps 1 lc rgb '#c03020' title 'invalid point'";
  if (full_load) s << ", \\\n  'plots/full_load.dat' using 1:4 with linespoints lw 2 pt 5 lc rgb 'black' title 'full load'";
  s << "\n";
  return {name, s.str()};
}

}  // namespace

const std::vector<std::string>& plot_names() {
  static const std::vector<std::string> names = {"full_load.svg", "bsfc_map.svg", "lambda_map.svg",
                                                 "exhaust_temperature_map.svg", "compressor_map.svg"};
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
  {
    std::ostringstream out;
    out << "# speed_rpm brake_torque_Nm brake_power_kW bmep_bar\n";
    for (const Row* r : full) {
      out << num(r->speed_rpm) << " " << num(figure(*r, "brake_torque_Nm")) << " "
          << num(figure(*r, "brake_power_kW")) << " " << num(figure(*r, "bmep_bar")) << "\n";
    }
    write_whole(data / "full_load.dat", out.str());
  }

  // The speed x load mesh: one block per speed, the loads in map order.
  std::map<double, std::vector<const Row*>> by_speed;
  for (const Row& r : rows) {
    if (r.kind != Kind::full_load && first_combination(r)) by_speed[r.speed_rpm].push_back(&r);
  }
  std::size_t finite = 0;
  {
    std::ostringstream out;
    out << "# speed_rpm bmep_bar bsfc_g_per_kWh brake_efficiency lambda turbine_inlet_temperature_K valid\n";
    for (const auto& [speed, list] : by_speed) {
      for (const Row* r : list) {
        const double bmep = settled(*r) ? figure(*r, "bmep_bar") : NAN;
        const double bsfc = bmep > 0 ? figure(*r, "bsfc_g_per_kWh") : NAN;
        finite += std::isfinite(bmep);
        out << num(speed) << " " << num(bmep) << " " << num(bsfc) << " "
            << num(settled(*r) ? figure(*r, "brake_efficiency") : NAN) << " "
            << num(settled(*r) ? figure(*r, "lambda") : NAN) << " "
            << num(settled(*r) ? figure(*r, "turbine_inlet_temperature_K") : NAN) << " " << (r->valid ? 1 : 0)
            << "\n";
      }
      out << "\n";
    }
    write_whole(data / "grid.dat", out.str());
  }

  std::vector<Plot> plots;
  if (!full.empty()) {
    plots.push_back(
        {"full_load",
         "set title 'Full load'\nset xlabel 'engine speed (rpm)'\n"
         "set ylabel 'brake torque (N m)'\nset y2label 'brake power (kW)'\nset ytics nomirror\nset y2tics\n"
         "set key bottom right\n"
         "plot 'plots/full_load.dat' using 1:2 axes x1y1 with linespoints lw 2 pt 7 lc rgb '#3060a0' title 'torque', \\\n"
         "  'plots/full_load.dat' using 1:3 axes x1y2 with linespoints lw 2 pt 5 lc rgb '#c03020' title 'power'\n"});
  }
  // Contours need a mesh of at least two speeds and two loads.
  const bool mesh = by_speed.size() >= 2 && by_speed.begin()->second.size() >= 2 && finite >= 4;
  if (mesh) {
    plots.push_back(contour_plot("bsfc_map", 3, "BSFC (g/kWh)", !full.empty()));
    plots.push_back(contour_plot("lambda_map", 5, "lambda", !full.empty()));
    plots.push_back(contour_plot("exhaust_temperature_map", 6, "turbine inlet temperature (K)", !full.empty()));
  }

  // The compressor map: its speed lines and every point placed on it.
  const auto lines = compressor_map ? speed_lines(*compressor_map) : decltype(speed_lines({})){};
  const bool with_lines = !lines.empty();
  {
    std::ostringstream out;
    out << "# corrected_flow_m3s pressure_ratio corrected_speed_rps\n";
    for (const auto& [speed, points] : lines) {
        for (const auto& [flow, ratio] : points) out << num(flow) << " " << num(ratio) << " " << num(speed) << "\n";
        out << "\n\n";
    }
    write_whole(data / "speed_lines.dat", out.str());
    std::ostringstream pts;
    pts << "# corrected_flow_m3s pressure_ratio valid full_load\n";
    for (const Row& r : rows) {
      if (!settled(r)) continue;
      pts << num(figure(r, "compressor_corrected_flow_m3s")) << " " << num(figure(r, "compressor_pressure_ratio"))
          << " " << (r.valid ? 1 : 0) << " " << (r.kind == Kind::full_load ? 1 : 0) << "\n";
    }
    write_whole(data / "compressor_points.dat", pts.str());
  }
  std::string compressor =
      "set title 'Compressor map'\n"
      "set xlabel 'corrected volume flow (m3/s)'\nset ylabel 'pressure ratio'\nset key outside right top\nplot ";
  if (with_lines) {
    compressor +=
        "'plots/speed_lines.dat' using 1:2 with lines lc rgb '#9090b0' title 'speed lines (rev/s)', \\\n"
        "  'plots/speed_lines.dat' using 1:2:(sprintf('%g',$3)) every ::0::0 with labels font ',8' offset -2,0 "
        "tc rgb '#707090' notitle, \\\n  ";
  }
  compressor +=
      "'plots/compressor_points.dat' using 1:($3 > 0 ? $2 : NaN) with points pt 7 ps 0.6 lc rgb '#404040' "
      "title 'valid point', \\\n"
      "  'plots/compressor_points.dat' using 1:($3 > 0 ? NaN : $2) with points pt 2 ps 1 lc rgb '#c03020' "
      "title 'invalid point', \\\n"
      "  'plots/compressor_points.dat' using 1:($4 > 0 && $3 > 0 ? $2 : NaN) with points pt 4 ps 1.4 lw 2 "
      "lc rgb 'black' title 'full load'\n";
  plots.push_back({"compressor_map", compressor});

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
  return result;
}

}  // namespace ec::map
