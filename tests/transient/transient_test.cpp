// `enginecycle transient` end to end: the tool run on the default engine
// through load steps and ramps, its transient.csv and summary read back.
// The figures asserted are trends and internal consistency, not values of
// the data set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "support/units.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

using ectest::slurp;

fs::path data() { return fs::path(ENGINECYCLE_SOURCE_DIR) / "engines" / "default"; }

using Row = std::map<std::string, double>;

// transient.csv as rows of numbers (true/false as 1/0).
std::vector<Row> read_rows(const fs::path& p) {
  const std::vector<std::string> lines = ectest::lines_of(slurp(p));
  std::vector<std::string> header;
  std::istringstream h(lines.at(0));
  for (std::string f; std::getline(h, f, ',');) header.push_back(f);
  std::vector<Row> rows;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    std::istringstream in(lines[k]);
    Row row;
    std::size_t i = 0;
    for (std::string f; std::getline(in, f, ','); ++i) {
      row[header.at(i)] = f == "true" ? 1 : f == "false" ? 0 : std::strtod(f.c_str(), nullptr);
    }
    rows.push_back(row);
  }
  return rows;
}

// summary.json: key -> number (null as NaN, true/false as 1/0).
std::map<std::string, double> read_summary(const fs::path& p) {
  std::map<std::string, double> kv;
  std::istringstream in(slurp(p));
  for (std::string line; std::getline(in, line);) {
    const auto q1 = line.find('"'), q2 = line.find('"', q1 + 1);
    if (q1 == std::string::npos) continue;
    const std::string v = line.substr(line.find(':', q2) + 1);
    kv[line.substr(q1 + 1, q2 - q1 - 1)] = v.find("null") != std::string::npos   ? std::nan("")
                                           : v.find("true") != std::string::npos  ? 1
                                           : v.find("false") != std::string::npos ? 0
                                                                                  : std::strtod(v.c_str(), nullptr);
  }
  return kv;
}

struct Outcome {
  ectest::ToolRun run;
  std::vector<Row> rows;
  std::map<std::string, double> summary;
};

// Runs the profile `csv` with `settings` in `dir`, outputs into `name`.
Outcome transient(const ectest::TempDir& dir, const std::string& name, const std::string& csv,
                  const std::vector<std::string>& settings = {}, bool trace = false) {
  dir.write(name + ".csv", csv);
  std::vector<std::string> args = {"transient", "--dir", data().string(), "--profile", name + ".csv", "--out", name};
  if (trace) args.push_back("--trace");
  for (const std::string& s : settings) args.insert(args.end(), {"--set", s});
  Outcome o{ectest::run_tool(args), {}, {}};
  if (o.run.status == 0) {
    o.rows = read_rows(dir.path / name / "transient.csv");
    o.summary = read_summary(dir.path / name / "summary.json");
  }
  return o;
}

// The full-load fuel at `speed` as the map finds it, mg.
double map_full_load(const ectest::TempDir& dir, double speed) {
  const ectest::ToolRun r = ectest::run_tool({"map", "--dir", data().string(), "--speeds", std::to_string(speed),
                                              "--fuel", "20", "--full-load", "--out", "full", "--quiet"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& line : ectest::lines_of(slurp(dir.path / "full" / "map.csv"))) {
    if (line.find(",full_load,") == std::string::npos) continue;
    std::istringstream in(line);
    std::string field;
    for (int k = 0; k <= 3; ++k) std::getline(in, field, ',');  // point,kind,speed_rpm,fuel_mass_mg
    return std::strtod(field.c_str(), nullptr);
  }
  return std::nan("");
}

// 1400 rpm, 25 % load until 0.2 s, then full load (the pedal goes down),
// held long enough for the shaft to settle.
TEST(Transient, LoadStepBoostLagsTheFuelUnderTheSmokeLimiterAndEndsSettled) {
  ectest::TempDir dir;
  const double full = map_full_load(dir, 1400);
  ASSERT_GT(full, 40);
  const std::string table = "full_load_fuel_table=rpm 1400; mg " + std::to_string(full);
  const Outcome o = transient(dir, "step",
                              "time_s,speed_rpm,load_percent\n0,1400,25\n0.2,1400,25\n0.2,1400,100\n9,1400,100\n",
                              {table});
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  ASSERT_GT(o.rows.size(), 400u);  // four firings per cycle over 9 s at 1400 rpm
  const auto& s = o.summary;

  // The demand steps at 0.2 s; the limiter holds each firing at lambda_min_smoke or above and
  // caps the first firings after the step, when the boost is still low.
  bool capped_after_step = false;
  double boost_at_step = 0;
  for (const Row& r : o.rows) {
    EXPECT_NEAR(r.at("fuel_demanded_mg"), (r.at("time_s") < 0.2 ? 0.25 : 1) * full, 1e-9) << r.at("time_s");
    EXPECT_LE(r.at("fuel_injected_mg"), r.at("fuel_demanded_mg"));
    EXPECT_GE(r.at("lambda"), 1.3 - 1e-9) << r.at("time_s");
    EXPECT_EQ(r.at("smoke_limited") == 1, r.at("fuel_injected_mg") < r.at("fuel_demanded_mg"));
    if (r.at("time_s") >= 0.2 && boost_at_step == 0) {
      boost_at_step = r.at("boost_bar");
      capped_after_step = r.at("smoke_limited") == 1;
      // the capped fuel is what the trapped air allows at the limit: lambda on it
      if (capped_after_step) {
        EXPECT_NEAR(r.at("lambda"), 1.3, 1e-9);
      }
    }
  }
  EXPECT_TRUE(capped_after_step);
  EXPECT_NEAR(s.at("lambda_min"), 1.3, 1e-6);

  // Torque and boost rise; boost lags the fuel: the injected fuel reaches 90 % of its rise before
  // the boost does, and boost reaches 90 % within 0.5 .. 4 s, the range of a turbocharged diesel.
  EXPECT_GT(s.at("torque_final_Nm"), 2 * s.at("torque_start_Nm"));
  EXPECT_GT(s.at("boost_final_bar"), s.at("boost_start_bar") + 0.3);
  const double fuel_aim = 0.25 * full + 0.9 * (s.at("final_fuel_mg") - 0.25 * full);
  const auto fuel_90 = std::find_if(o.rows.begin(), o.rows.end(),
                                    [&](const Row& r) { return r.at("fuel_injected_mg") >= fuel_aim; });
  ASSERT_NE(fuel_90, o.rows.end());
  const double time_to_boost = s.at("time_to_90_boost_s");
  EXPECT_LT(fuel_90->at("time_s") - 0.2, time_to_boost);
  EXPECT_GT(time_to_boost, 0.5);
  EXPECT_LT(time_to_boost, 4.0);
  EXPECT_GT(s.at("time_to_90_torque_s"), 0);
  EXPECT_LT(s.at("time_to_90_torque_s"), time_to_boost + 0.5);

  // At the end the limiter lets the whole demand through and the state is the settled run's.
  EXPECT_EQ(o.rows.back().at("smoke_limited"), 0);
  EXPECT_NEAR(s.at("final_fuel_mg"), full, 1e-9);
  EXPECT_EQ(s.at("reference_settled"), 1);
  EXPECT_LT(std::abs(s.at("imep_difference_percent")), 0.5);
  EXPECT_LT(std::abs(s.at("boost_difference_percent")), 1.0);
}

TEST(Transient, ConstantProfileStaysOnTheSettledRun) {
  ectest::TempDir dir;
  const Outcome o = transient(dir, "flat", "time_s,speed_rpm,fuel_mass_mg\n0,1400,60\n0.5,1400,60\n");
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  const ectest::ToolRun settled = ectest::run_tool({"simulate", "--dir", data().string(), "--set", "speed_rpm=1400",
                                                    "--set", "fuel_mass_mg=60", "--summary", "settled.json"});
  ASSERT_EQ(settled.status, 0) << settled.err;
  const auto ref = read_summary(dir.path / "settled.json");
  ASSERT_GT(o.rows.size(), 20u);
  std::set<int> cylinders;
  for (const Row& r : o.rows) {
    cylinders.insert(static_cast<int>(r.at("cylinder")));
    EXPECT_EQ(r.at("fuel_injected_mg"), 60);
    EXPECT_EQ(r.at("speed_rpm"), 1400);
    EXPECT_NEAR(r.at("brake_torque_Nm"), ref.at("brake_torque_Nm"), 1e-3 * ref.at("brake_torque_Nm"));
    EXPECT_NEAR(r.at("boost_bar"), ref.at("boost_pressure_bar"), 1e-3 * ref.at("boost_pressure_bar"));
    EXPECT_NEAR(r.at("turbo_speed_rpm"), ref.at("turbo_speed_rpm"), 1e-3 * ref.at("turbo_speed_rpm"));
    EXPECT_NEAR(r.at("imep_bar"), ref.at("imep_bar"), 5e-3 * ref.at("imep_bar"));  // each cylinder's own
  }
  EXPECT_EQ(cylinders, (std::set<int>{1, 2, 3, 4}));
  EXPECT_LT(std::abs(o.summary.at("imep_difference_percent")), 0.1);
}

TEST(Transient, LargerTurbochargerInertiaTakesLongerToTorqueAndBoost) {
  ectest::TempDir dir;
  const std::string step = "time_s,speed_rpm,fuel_mass_mg\n0,1400,25\n0.1,1400,25\n0.1,1400,100\n5,1400,100\n";
  const Outcome light = transient(dir, "light", step, {"turbo_inertia=5e-5"});
  const Outcome heavy = transient(dir, "heavy", step, {"turbo_inertia=2e-4"});
  ASSERT_EQ(light.run.status, 0) << light.run.err;
  ASSERT_EQ(heavy.run.status, 0) << heavy.run.err;
  EXPECT_GT(heavy.summary.at("time_to_90_torque_s"), 1.2 * light.summary.at("time_to_90_torque_s"));
  EXPECT_GT(heavy.summary.at("time_to_90_boost_s"), 1.2 * light.summary.at("time_to_90_boost_s"));
}

// The crank follows a speed ramp, and within one cycle each cylinder takes the demand at its own
// start of injection: the four firings of a cycle on a fuel ramp get four rising fuel masses.
TEST(Transient, RampsAreFollowedFiringByFiring) {
  ectest::TempDir dir;
  const Outcome o =
      transient(dir, "ramp", "time_s,speed_rpm,fuel_mass_mg\n0,1400,40\n0.6,1600,60\n0.8,1600,60\n", {}, true);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  // Both files name every column's unit; the trace has every cylinder.
  for (const char* file : {"transient.csv", "trace.csv"}) {
    std::vector<std::string> header;
    std::istringstream h(ectest::lines_of(slurp(dir.path / "ramp" / file)).at(0));
    for (std::string f; std::getline(h, f, ',');) header.push_back(f);
    EXPECT_EQ(ectest::names_without_unit(header), std::vector<std::string>{}) << file;
  }
  // trace.csv: every step, its time rising by the step's crank angle at the speed it was taken at
  const std::vector<Row> steps = read_rows(dir.path / "ramp" / "trace.csv");
  ASSERT_GT(steps.size(), 1000u);
  EXPECT_TRUE(steps.front().count("p_cyl4_bar"));
  for (std::size_t k = 1; k < steps.size(); ++k) {
    const double dt = steps[k].at("time_s") - steps[k - 1].at("time_s");
    double dtheta = steps[k].at("angle_deg") - steps[k - 1].at("angle_deg");
    if (dtheta < 0) dtheta += 720;
    ASSERT_NEAR(dt, dtheta / (6 * steps[k - 1].at("speed_rpm")), 1e-9) << k;
    EXPECT_NEAR(steps[k].at("speed_rpm"), 1400 + 200 * std::min(steps[k].at("time_s"), 0.6) / 0.6, 1e-6);
  }
  // the drive ends with the first cycle to end at or after the profile's last time
  EXPECT_GE(steps.back().at("time_s"), 0.8 - 120.0 / 1600);
  EXPECT_LT(steps.back().at("time_s"), 0.8 + 120.0 / 1600);
  std::map<int, std::vector<double>> fuel_of_cycle;
  for (const Row& r : o.rows) {
    const double t = std::clamp(r.at("time_s"), 0.0, 0.6);
    EXPECT_NEAR(r.at("fuel_demanded_mg"), 40 + 20 * t / 0.6, 1e-9);
    // the speed is set at each step's start, the firing's time lies within that step
    EXPECT_NEAR(r.at("speed_rpm"), 1400 + 200 * t / 0.6, 1.0);
    if (r.at("time_s") < 0.6) fuel_of_cycle[static_cast<int>(r.at("cycle"))].push_back(r.at("fuel_injected_mg"));
  }
  int full_cycles = 0;
  for (const auto& [cycle, fuel] : fuel_of_cycle) {
    if (fuel.size() != 4) continue;
    ++full_cycles;
    EXPECT_TRUE(std::is_sorted(fuel.begin(), fuel.end()) && fuel.front() < fuel.back()) << "cycle " << cycle;
  }
  EXPECT_GT(full_cycles, 5);
  EXPECT_NEAR(o.rows.back().at("speed_rpm"), 1600, 1e-9);
}

TEST(Transient, BadInputIsRefusedWithFileAndLine) {
  ectest::TempDir dir;
  struct Case {
    std::string csv;
    std::vector<std::string> settings;
    std::string message;
  };
  const Case cases[] = {
      {"time_s,speed_rpm,fuel_mass_mg\n0,1400,20\n1,1400,20\n0.5,1400,20\n", {}, "bad.csv:4: time_s = 0.5 falls back"},
      {"time_s,speed_rpm,fuel\n0,1400,20\n", {}, "bad.csv:1: unknown column 'fuel'"},
      {"time_s,speed_rpm,fuel_mass_mg\n0,1400,20\n1,9000,20\n", {}, "bad.csv:3: speed_rpm = 9000 is out of range"},
      {"time_s,speed_rpm,load_percent\n0,1400,20\n1,1400,20\n", {}, "bad.csv: load_percent needs"},
      {"time_s,speed_rpm,fuel_mass_mg\n0,1400,20\n1,1400,20\n", {"lambda_min_smoke=0.9"}, "--set: lambda_min_smoke = 0.9 is out of range"},
  };
  for (const Case& c : cases) {
    const ectest::ToolRun r = transient(dir, "bad", c.csv, c.settings).run;
    EXPECT_EQ(r.status, 1) << c.csv;
    EXPECT_NE(r.err.find("enginecycle transient: " + c.message), std::string::npos) << r.err;
  }
  const ectest::ToolRun none = ectest::run_tool({"transient", "--dir", data().string()});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("--profile FILE is needed"), std::string::npos) << none.err;
}

}  // namespace
