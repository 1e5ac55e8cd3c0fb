// The plots as a reader sees them, checked from their SVG: every text on
// the canvas and clear of the others, axes labelled with their units,
// legend entries only for what is drawn, and each plot kind's own faults
// (marker labels crossed by other markers, ticks between whole cycles,
// contours over invalid points, labels crossed by their own lines).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "map/output.h"
#include "plots/svg.h"
#include "plots/svg_layout.h"
#include "support/tempdir.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;
using ectest::Box;
using ectest::Pt;
using ectest::Svg;

const fs::path source = ENGINECYCLE_SOURCE_DIR;

// The default engine for three cycles (too few to settle), its plots in o/
// of the working directory; the tool's exit status.
int simulate_three_cycles_into_o() {
  return ectest::run_tool({"simulate", "--dir", (source / "engines" / "default").string(), "--set", "max_cycles=3",
                           "--out", "o"})
      .status;
}

bool gnuplot_installed() { return ectest::run_program("/bin/sh", {"-c", "command -v gnuplot"}).status == 0; }

// "quantity, unit": a unit after the last comma.
bool has_unit(const std::string& label) {
  const auto comma = label.rfind(", ");
  return comma != std::string::npos && comma > 0 && comma + 2 < label.size() && label[comma + 2] != ' ';
}

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A plain decimal number: -12, 3.25.
bool is_number(const std::string& s) {
  const std::string body = !s.empty() && s[0] == '-' ? s.substr(1) : s;
  const auto dot = body.find('.');
  return dot == std::string::npos ? all_digits(body) : all_digits(body.substr(0, dot)) && all_digits(body.substr(dot + 1));
}

int decimals(const std::string& s) { return s.find('.') == std::string::npos ? 0 : int(s.size() - s.find('.') - 1); }

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += "\n  " + x;
  return s;
}

// The checks every SVG plot of the tool's own passes: layout, units on
// every axis, no axis shared by two quantities, legend entries for drawn
// series only, no text crossed by a marker line.
void check_own_plot(const std::string& file, const Svg& svg) {
  const auto problems = ectest::layout_problems(svg);
  EXPECT_TRUE(problems.empty()) << file << joined(problems);
  std::size_t axes = 0;
  for (const auto& t : svg.texts) {
    if (t.cls != "axis") continue;
    ++axes;
    EXPECT_TRUE(has_unit(t.text)) << file << ": axis '" << t.text << "' without a unit";
    EXPECT_EQ(t.text.find(" / "), std::string::npos) << file << ": two quantities on one axis: " << t.text;
  }
  EXPECT_GE(axes, 1u) << file;
  for (const auto& id : svg.ids) {
    if (id.rfind("legend ", 0) != 0) continue;
    const std::string name = id.substr(7);
    const bool drawn = (svg.polylines.count(name) && !svg.polylines.at(name).empty()) || svg.rects.count("part " + name);
    EXPECT_TRUE(drawn) << file << ": legend entry '" << name << "' for nothing drawn";
  }
  for (const auto& [a, b] : svg.dashed) {
    for (const auto& t : svg.texts) {
      EXPECT_FALSE(ectest::crosses(a, b, t.box)) << file << ": a marker line at x = " << a.first << " crosses '"
                                                 << t.text << "'";
    }
  }
}

TEST(Plots, SimulatePlotsAreLaidOutAndLabelled) {
  ectest::TempDir dir;
  const ectest::ToolRun r = ectest::run_tool(
      {"simulate", "--dir", (source / "engines" / "default").string(), "--set", "max_cycles=6", "--out", "o"});
  ASSERT_EQ(r.status, 4) << r.err;  // six cycles do not settle; the plots are written all the same
  for (const char* file : {"pressure_hrr.svg", "temperature.svg", "burn.svg", "valves.svg", "manifolds.svg",
                           "logp_logv.svg", "convergence.svg", "turbine.svg", "energy_balance.svg"}) {
    check_own_plot(file, ectest::read_svg(ectest::slurp(dir.path / "o" / file)));
  }

  // The zoom has pressure and heat release rate on axes of their own.
  const Svg p = ectest::read_svg(ectest::slurp(dir.path / "o" / "pressure_hrr.svg"));
  std::multiset<std::string> axes;
  for (const auto& t : p.texts) {
    if (t.cls == "axis") axes.insert(t.text);
  }
  EXPECT_EQ(axes.count("pressure, bar"), 2u);
  EXPECT_EQ(axes.count("heat release rate, J/deg"), 2u);

  // Cycles are counted in whole numbers.
  const Svg c = ectest::read_svg(ectest::slurp(dir.path / "o" / "convergence.svg"));
  std::size_t x_ticks = 0;
  for (const auto& t : c.texts) {
    if (t.size != 11 || t.anchor != "middle") continue;  // the x tick labels
    ++x_ticks;
    EXPECT_TRUE(all_digits(t.text)) << "cycle tick " << t.text;
  }
  EXPECT_GE(x_ticks, 9u);  // three panels

  // The turbine's path: a dot per cycle, arrowheads for its direction.
  const Svg tb = ectest::read_svg(ectest::slurp(dir.path / "o" / "turbine.svg"));
  EXPECT_EQ(tb.polylines.at("operating point per cycle").size(), 6u);
  EXPECT_GE(tb.circles.size(), 6u + 2u);  // every cycle, the first and the last
  EXPECT_GE(tb.arrows, 1u);
  EXPECT_TRUE(tb.polylines.count("last cycle"));
}

// Markers crowded together, at one angle or beside the frame's ends, and a
// range narrow against its values: labels apart, ticks of one precision.
TEST(Plots, CrowdedMarkersAndNarrowRangesStayReadable) {
  struct Case {
    const char* name;
    std::vector<double> at;
  };
  const Case cases[] = {
      {"one angle", {360, 360, 360, 360}},
      {"a degree apart", {357, 358, 359, 360, 361, 362}},
      {"at both ends", {0, 1, 719, 720}},
  };
  for (const auto& c : cases) {
    ec::plots::Panel p;
    p.title = c.name;
    p.x_label = "crank angle, deg";
    p.y_label = "IMEP, bar";
    p.series = {{"narrow", "#000", {0, 360, 720}, {13.4751, 13.6042, 13.4802}}};
    for (std::size_t i = 0; i < c.at.size(); ++i) p.markers.push_back({c.at[i], "M" + std::to_string(i) + "LABEL"});
    const Svg svg = ectest::read_svg(ec::plots::svg_plot("crowded", {p, p}));
    check_own_plot(c.name, svg);
    std::set<int> y_decimals;
    for (const auto& t : svg.texts) {
      if (t.size == 11 && t.anchor == "end") y_decimals.insert(decimals(t.text));
    }
    EXPECT_EQ(y_decimals.size(), 1u) << c.name;
    EXPECT_GE(*y_decimals.begin(), 2) << c.name << ": ticks 0.025 apart need their digits";
  }
}

TEST(Plots, EnergyBalanceHasTicksOnePrecisionAndFrictionInsideTheWork) {
  ectest::TempDir dir;
  ASSERT_EQ(simulate_three_cycles_into_o(), 4);
  const Svg e = ectest::read_svg(ectest::slurp(dir.path / "o" / "energy_balance.svg"));
  std::size_t ticks = 0;
  std::set<int> precisions;
  for (const auto& t : e.texts) {
    if (!is_number(t.text)) continue;
    if (t.size == 11) ++ticks;
    else precisions.insert(decimals(t.text));  // the values beside the bars
  }
  EXPECT_GE(ticks, 3u) << "ticks on the energy axis";
  EXPECT_EQ(precisions.size(), 1u) << "the values with one precision";
  EXPECT_EQ(std::count(e.ids.begin(), e.ids.end(), "bar friction work"), 0) << "friction is no bar of its own";
  // brake work, friction and auxiliaries side by side in the indicated work's bar
  const Box& brake = e.rects.at("part brake work");
  const Box& friction = e.rects.at("part friction");
  const Box& aux = e.rects.at("part auxiliaries");
  EXPECT_NEAR(brake.x1, friction.x0, 0.01);
  EXPECT_NEAR(friction.x1, aux.x0, 0.01);
  EXPECT_EQ(brake.y0, friction.y0);
  EXPECT_GT(friction.x1 - friction.x0, 1);
}

// gnuplot's plots: the layout, and a legend entry only for a plot that
// draws inside the frame.
void check_gnuplot_plot(const std::string& file, const Svg& svg, const std::vector<std::string>& axes) {
  const auto problems = ectest::layout_problems(svg);
  EXPECT_TRUE(problems.empty()) << file << joined(problems);
  for (const auto& label : axes) {
    EXPECT_TRUE(std::any_of(svg.texts.begin(), svg.texts.end(), [&](const auto& t) { return t.text == label; }))
        << file << " lacks the axis label " << label;
    EXPECT_TRUE(has_unit(label)) << label;
  }
  const Box frame = ectest::frame_of(svg);
  ASSERT_GT(frame.x1 - frame.x0, 0.5 * svg.width) << file << ": the plot area squeezed";
  const auto inside = [&](const Pt& p) {
    return p.first > frame.x0 && p.first < frame.x1 && p.second > frame.y0 && p.second < frame.y1;
  };
  for (const auto& t : svg.texts) {
    if (!t.plot || t.box.x0 < frame.x1) continue;  // legend entries sit right of the frame
    bool drawn = std::any_of(svg.plot_marks.count(t.plot) ? svg.plot_marks.at(t.plot).begin() : std::vector<Pt>{}.end(),
                             svg.plot_marks.count(t.plot) ? svg.plot_marks.at(t.plot).end() : std::vector<Pt>{}.end(),
                             inside);
    for (const auto& line : svg.plot_paths.count(t.plot) ? svg.plot_paths.at(t.plot) : std::vector<std::vector<Pt>>{}) {
      drawn = drawn || std::any_of(line.begin(), line.end(), inside);
    }
    EXPECT_TRUE(drawn) << file << ": legend entry '" << t.text << "' for nothing drawn";
  }
}

TEST(Plots, SimulateCompressorMapLabelsItsSpeedLinesAndMarksTheLastPoint) {
  if (!gnuplot_installed()) GTEST_SKIP() << "gnuplot is not installed";
  ectest::TempDir dir;
  ASSERT_EQ(simulate_three_cycles_into_o(), 4);
  const Svg m = ectest::read_svg(ectest::slurp(dir.path / "o" / "compressor_map.svg"));
  check_gnuplot_plot("compressor_map.svg", m, {"corrected volume flow, m3/s", "pressure ratio p2/p1, -"});
  // the speeds of komdat.dat, rev/s, each beside its line
  for (const char* speed : {"667", "917", "1167", "1333", "1500", "1667", "1800", "1867"}) {
    EXPECT_TRUE(std::any_of(m.texts.begin(), m.texts.end(), [&](const auto& t) { return t.text == speed; })) << speed;
  }
  for (const char* entry : {"isentropic efficiency, -", "last cycle (not settled)", "speed lines, rev/s"}) {
    EXPECT_NE(ectest::plot_titled(m, entry), 0) << entry;
  }
}

// Rows of a map from the fixture: each line a fuel row with the outcome
// and figures its run left.
std::vector<ec::map::Row> fixture_rows() {
  std::ifstream in(source / "tests" / "map" / "fixtures" / "plot_map.csv");
  std::vector<std::string> header;
  std::vector<ec::map::Row> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    if (header.empty()) {
      header = cells;
      continue;
    }
    ec::map::Row r;
    r.point = rows.size() + 1;
    r.speed_rpm = std::stod(cells[0]);
    ec::map::RunRecord record;
    record.outcome = cells[2] == "valid" ? ec::map::Outcome::valid
                     : cells[2] == "invalid" ? ec::map::Outcome::invalid
                                             : ec::map::Outcome::unsettled;
    record.summary = ec::map::Summary{};
    for (std::size_t i = 3; i < cells.size(); ++i) record.summary->values[header[i]] = cells[i];
    r.probe = ec::map::Probe{std::stod(cells[1]), record};
    r.valid = cells[2] == "valid";
    rows.push_back(r);
  }
  return rows;
}

// Marks of the plot titled `title`, inside the frame.
std::vector<Pt> marks(const Svg& svg, const std::string& title) {
  const Box f = ectest::frame_of(svg);
  std::vector<Pt> out;
  const int plot = ectest::plot_titled(svg, title);
  for (const Pt& p : plot && svg.plot_marks.count(plot) ? svg.plot_marks.at(plot) : std::vector<Pt>{}) {
    if (p.first > f.x0 && p.first < f.x1) out.push_back(p);
  }
  return out;
}

TEST(Plots, MapContoursStayOffInvalidPointsAndClearOfTheirLabels) {
  if (!gnuplot_installed()) GTEST_SKIP() << "gnuplot is not installed";
  ectest::TempDir dir;
  const auto rows = fixture_rows();
  ASSERT_EQ(rows.size(), 16u);
  const ec::map::PlotResult result =
      ec::map::write_plots(dir.path, rows, source / "engines" / "default" / "komdat.dat");
  ASSERT_TRUE(result.problem.empty()) << result.problem;
  EXPECT_FALSE(fs::exists(dir.path / "full_load.svg"));  // no full-load rows
  double frame_width = 0;
  for (const auto& q : ec::map::contour_quantities()) {
    const std::string file = std::string(q.name) + ".svg";
    const Svg svg = ectest::read_svg(ectest::slurp(dir.path / file));
    check_gnuplot_plot(file, svg, {"engine speed, rpm", "BMEP, bar", q.title});
    const Box frame = ectest::frame_of(svg);
    if (frame_width == 0) frame_width = frame.x1 - frame.x0;
    EXPECT_NEAR(frame.x1 - frame.x0, frame_width, 1) << file << ": every map plot has the same plot area";
    EXPECT_EQ(ectest::plot_titled(svg, "full load"), 0) << file;

    const std::vector<Pt> valid = marks(svg, "valid point"), invalid = marks(svg, "invalid point");
    ASSERT_EQ(valid.size(), 14u) << file;
    ASSERT_EQ(invalid.size(), 1u) << file;
    EXPECT_EQ(marks(svg, "unsettled point (last cycle)").size(), 1u) << file;
    const int contours = ectest::plot_titled(svg, "contour lines");
    ASSERT_NE(contours, 0) << file;
    // No contour comes nearer the invalid point than half the way to its nearest neighbour.
    double spacing = 1e300;
    for (const Pt& v : valid) spacing = std::min(spacing, std::hypot(v.first - invalid[0].first, v.second - invalid[0].second));
    std::size_t segments = 0;
    for (const auto& line : svg.plot_paths.at(contours)) {
      for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i].first > frame.x1) continue;  // the legend's sample
        ++segments;
        EXPECT_GT(ectest::distance(invalid[0], line[i - 1], line[i]), 0.5 * spacing) << file;
      }
    }
    EXPECT_GT(segments, 10u) << file;
    // Contour labels: inside the frame, clear of its border and of every contour line.
    std::size_t labels = 0;
    for (const auto& t : svg.texts) {
      if (t.plot != contours + 1) continue;  // the labels follow their lines
      ++labels;
      EXPECT_TRUE(t.box.x0 > frame.x0 + 3 && t.box.x1 < frame.x1 - 3 && t.box.y0 > frame.y0 + 3 && t.box.y1 < frame.y1 - 3)
          << file << ": label " << t.text << " on the border";
      for (const auto& line : svg.plot_paths.at(contours)) {
        for (std::size_t i = 1; i < line.size(); ++i) {
          EXPECT_FALSE(ectest::crosses(line[i - 1], line[i], t.box)) << file << ": a contour crosses the label " << t.text;
        }
      }
    }
    EXPECT_GE(labels, 2u) << file;
  }
  const Svg c = ectest::read_svg(ectest::slurp(dir.path / "compressor_map.svg"));
  check_gnuplot_plot("compressor_map.svg", c, {"corrected volume flow, m3/s", "pressure ratio p2/p1, -"});
  EXPECT_EQ(ectest::plot_titled(c, "full load"), 0);
  EXPECT_EQ(marks(c, "invalid point").size(), 1u);
}

}  // namespace
