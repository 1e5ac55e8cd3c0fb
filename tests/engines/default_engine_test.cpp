// The default engine (engines/default) over its map, each point an
// `enginecycle simulate` run of its own, several at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/compressor_map.h"
#include "support/tempdir.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

fs::path engine_dir() { return fs::path(ENGINECYCLE_SOURCE_DIR) / "engines" / "default"; }

using Row = std::map<std::string, double>;

// A CSV file of numbers with a header line; text fields read as NaN.
std::vector<Row> read_csv(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> names;
  std::istringstream head(line);
  for (std::string n; std::getline(head, n, ',');) names.push_back(n);
  std::vector<Row> rows;
  while (std::getline(in, line)) {
    const std::vector<double> v = ectest::csv_numbers(line);
    Row r;
    for (std::size_t k = 0; k < names.size() && k < v.size(); ++k) r[names[k]] = v[k];
    rows.push_back(std::move(r));
  }
  return rows;
}

struct Point {
  double speed = 0, fuel = 0;
  std::vector<std::string> set;  // further keys
};

struct Outcome {
  int status = -1;
  std::string out;
  fs::path dir;  // the run's --out directory
};

// Runs every point, four at a time, each into a directory of its own below
// the working directory.
std::vector<Outcome> run_points(const std::vector<Point>& points, bool with_out) {
  std::vector<Outcome> outcomes(points.size());
  std::size_t next = 0;
  while (next < points.size()) {
    std::vector<std::future<void>> batch;
    for (int k = 0; k < 4 && next < points.size(); ++k, ++next) {
      batch.push_back(std::async(std::launch::async, [&, i = next] {
        const Point& p = points[i];
        std::ostringstream name;
        name << "run_" << i;
        std::vector<std::string> args = {"simulate", "--dir", engine_dir().string(), "--set",
                                         "speed_rpm=" + std::to_string(p.speed), "--set",
                                         "fuel_mass_mg=" + std::to_string(p.fuel)};
        for (const std::string& s : p.set) args.insert(args.end(), {"--set", s});
        if (with_out) args.insert(args.end(), {"--out", name.str()});
        const ectest::ToolRun r = ectest::run_tool(args);
        outcomes[i] = {r.exited ? r.status : -1, r.out, fs::absolute(name.str())};
      }));
    }
    for (auto& f : batch) f.get();
  }
  return outcomes;
}

// The measured surge flow at a corrected speed, straight between the
// measured lines' surge ends (a check of its own, beside the model's).
double measured_surge_flow(const ec::model::CompressorMap& m, double speed) {
  const auto& z = m.speeds;
  if (speed <= z.front()) return m.surge_flow.front() * speed / z.front();
  if (speed >= z.back()) return m.surge_flow.back();
  const std::size_t i = static_cast<std::size_t>(std::lower_bound(z.begin(), z.end(), speed) - z.begin());
  const double w = (speed - z[i - 1]) / (z[i] - z[i - 1]);
  return m.surge_flow[i - 1] + w * (m.surge_flow[i] - m.surge_flow[i - 1]);
}

// A point whose cycle crosses the measured surge line is invalid for
// surge; at valid points every step of the cycle lies on the map's lines,
// right of the measured surge line, and never at the library's default flow.
TEST(DefaultEngine, SurgeIsInvalidAndValidPointsStayRightOfTheMeasuredSurgeLine) {
  const ectest::TempDir dir;
  const ec::model::CompressorMap measured = ec::model::read_compressor_map((engine_dir() / "komdat.dat").string());
  const std::vector<Point> points = {
      {1000, 150, {}},  // low speed, high boost: the pulses reach past surge
      {1000, 40, {}}, {1000, 110, {}}, {1400, 120, {}}, {1800, 80, {}}, {2200, 60, {}}, {2600, 110, {}},
  };
  const std::vector<Outcome> runs = run_points(points, true);
  const double default_flow = static_cast<double>(0.1f);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::string what = std::to_string(points[i].speed) + " rpm, " + std::to_string(points[i].fuel) + " mg";
    const std::vector<Row> trace = read_csv(runs[i].dir / "trace.csv");
    ASSERT_FALSE(trace.empty()) << what << runs[i].out;
    std::size_t left = 0;
    for (const Row& s : trace) {
      const double q = s.at("compressor_map_flow_m3_per_s");
      EXPECT_NE(q, default_flow) << what << " at " << s.at("angle_deg");
      left += q < measured_surge_flow(measured, s.at("compressor_corrected_speed_rps"));
    }
    if (i == 0) {
      EXPECT_EQ(runs[i].status, 3) << what;
      EXPECT_NE(runs[i].out.find("compressor surge: its flow lies left of the measured surge line"), std::string::npos)
          << runs[i].out;
      EXPECT_GT(left, 0u) << what;
    } else {
      EXPECT_EQ(runs[i].status, 0) << what << "\n" << runs[i].out;
      EXPECT_EQ(left, 0u) << what;
    }
  }
}

// The settled figures of one run, from its summary: key -> raw JSON text.
using Summary = std::map<std::string, std::string>;

Summary read_summary(const fs::path& file) { return ectest::read_summary(file); }

double number(const Summary& s, const std::string& key) {
  const auto it = s.find(key);
  return it == s.end() || it->second == "null" ? NAN : std::stod(it->second);
}

bool valid(const Summary& s) { return s.count("valid") && s.at("valid") == "true"; }

// The map's full-load limits beside simulate's validity: smoke, peak
// pressure, turbine inlet temperature.
bool within_limits(const Summary& s) {
  return valid(s) && number(s, "lambda") >= 1.3 && number(s, "peak_pressure_bar") <= 180 &&
         number(s, "turbine_inlet_temperature_K") <= 1023;
}

std::string first_reason(const Summary& s) {
  const auto it = s.find("reasons");
  return it == s.end() ? std::string("no summary") : it->second;
}

// Summaries of every point, four runs at a time.
std::vector<Summary> summaries(const std::vector<Point>& points) {
  std::vector<Summary> out(points.size());
  std::size_t next = 0;
  while (next < points.size()) {
    std::vector<std::future<void>> batch;
    for (int k = 0; k < 4 && next < points.size(); ++k, ++next) {
      batch.push_back(std::async(std::launch::async, [&, i = next] {
        const Point& p = points[i];
        const std::string file = "summary_" + std::to_string(i) + ".json";
        std::vector<std::string> args = {"simulate", "--dir", engine_dir().string(), "--set",
                                         "speed_rpm=" + std::to_string(p.speed), "--set",
                                         "fuel_mass_mg=" + std::to_string(p.fuel), "--summary", file};
        for (const std::string& set : p.set) args.insert(args.end(), {"--set", set});
        ectest::run_tool(args);
        out[i] = read_summary(file);
        fs::remove(file);
      }));
    }
    for (auto& f : batch) f.get();
  }
  return out;
}

// A CSV file as rows of named text fields (quoted fields allowed).
std::vector<std::map<std::string, std::string>> read_text_csv(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char ch; in.get(ch);) {
    if (quoted) {
      if (ch == '"' && in.peek() == '"') {
        fields.back() += '"';
        in.get();
      } else if (ch == '"') {
        quoted = false;
      } else {
        fields.back() += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      fields.emplace_back();
    } else if (ch == '\n') {
      lines.push_back(fields);
      fields.assign(1, "");
    } else {
      fields.back() += ch;
    }
  }
  std::vector<std::map<std::string, std::string>> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::map<std::string, std::string> row;
    for (std::size_t k = 0; k < lines[0].size() && k < lines[i].size(); ++k) row[lines[0][k]] = lines[i][k];
    rows.push_back(std::move(row));
  }
  return rows;
}

// Full load is valid at every speed from 1000 to 2600 rpm, with its peak
// torque between 1200 and 1600 rpm; over 25, 50, 75 and 100 % of each
// speed's full-load fuel every point is valid, and CA50 lies 5-15 deg
// after TDC at every valid point, or later only where the start of
// injection is held at the earliest start that ignites (the injection's
// length then sets CA50), and by at most a degree. Full load is the map's
// own search, which does not assume that validity is monotonic in fuel.
TEST(DefaultEngine, FullLoadFrom1000To2600AndTheMapOverSpeedAndLoad) {
  const ectest::TempDir dir;
  const ectest::ToolRun run = ectest::run_tool({"map", "--dir", engine_dir().string(), "--speeds", "1000:2600:200",
                                                "--full-load", "--load", "25,50,75,100", "-j", "4", "--quiet", "--out",
                                                "m"});
  ASSERT_TRUE(run.exited) << run.err;
  const auto rows = read_text_csv(dir.path / "m" / "map.csv");
  double peak = 0, peak_speed = 0;
  std::size_t full = 0, load = 0;
  std::vector<Point> late;  // CA50 past 15 deg after TDC
  for (const auto& r : rows) {
    const std::string what = r.at("kind") + " " + r.at("speed_rpm") + " rpm, " + r.at("fuel_mass_mg") + " mg";
    EXPECT_EQ(r.at("valid"), "true") << what << ": " << r.at("reasons");
    if (r.at("kind") == "full_load") {
      ++full;
      const double torque = std::stod(r.at("brake_torque_Nm"));
      if (torque > peak) {
        peak = torque;
        peak_speed = std::stod(r.at("speed_rpm"));
      }
    } else if (r.at("kind") == "load" && r.at("valid") == "true") {
      ++load;
      const double ca50 = std::stod(r.at("ca50_deg")) - 360;
      EXPECT_GE(ca50, 5) << what;
      EXPECT_LE(ca50, 16) << what;
      if (ca50 > 15) late.push_back({std::stod(r.at("speed_rpm")), std::stod(r.at("fuel_mass_mg")), {}});
    }
  }
  const std::vector<Summary> late_runs = summaries(late);
  for (std::size_t i = 0; i < late.size(); ++i) {
    EXPECT_EQ(late_runs[i].count("timing_ignition_limited") ? late_runs[i].at("timing_ignition_limited") : "", "true")
        << late[i].speed << " rpm, " << late[i].fuel << " mg: CA50 "
        << number(late_runs[i], "ca50_after_tdc_deg") << " deg after TDC with the start free to advance";
  }
  EXPECT_EQ(full, 9u);
  EXPECT_EQ(load, 36u);
  EXPECT_GE(peak_speed, 1200);
  EXPECT_LE(peak_speed, 1600);
}

// Below full load validity does not depend on the path to a point: at
// three speeds every fuel mass from 16 mg (some brake output at every speed)
// up to full load, in steps of 4 mg, is valid.
TEST(DefaultEngine, ValidityIsMonotonicInFuelUpToFullLoad) {
  const ectest::TempDir dir;
  std::vector<Point> scan;
  for (double n : {1000.0, 1800.0, 2600.0}) {
    for (double m = 16; m <= 240; m += 4) scan.push_back({n, m, {}});
  }
  const std::vector<Summary> s = summaries(scan);
  for (double n : {1000.0, 1800.0, 2600.0}) {
    double full = 0;
    for (std::size_t i = 0; i < scan.size(); ++i) {
      if (scan[i].speed == n && within_limits(s[i])) full = scan[i].fuel;
    }
    EXPECT_GE(full, 80) << n << " rpm";
    for (std::size_t i = 0; i < scan.size(); ++i) {
      if (scan[i].speed == n && scan[i].fuel <= full) {
        EXPECT_TRUE(valid(s[i])) << n << " rpm, " << scan[i].fuel << " mg below full load at " << full
                                 << " mg: " << first_reason(s[i]);
      }
    }
  }
}

// Exhaust-gas recirculation and engine-out NO at mid load (1800 rpm,
// 50 mg), on the default engine with a smaller turbine (4 cm2), whose
// exhaust manifold then lies above the boost so that the loop can drive
// its flow: without EGR, with 20 % EGR, and with CA50 moved from 9 to 16
// deg after TDC; and the default engine itself (exhaust below the boost)
// asked for 30 % EGR.
TEST(EgrAndNo, TrendsBalancesAndAnUnmeetableTarget) {
  const ectest::TempDir dir;
  const std::vector<std::string> egr_engine = {"turbine_area=4e-4"};
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), egr_engine.begin(), egr_engine.end());
    return more;
  };
  const std::vector<Summary> s =
      summaries({{1800, 50, with({})},
                 {1800, 50, with({"egr_rate_target=0.2"})},
                 {1800, 50, with({"ca50_target_deg=16"})},
                 {1800, 80, {"egr_rate_target=0.3"}}});
  const Summary &off = s[0], &egr = s[1], &late = s[2], &unmet = s[3];
  for (const Summary* x : {&off, &egr, &late}) ASSERT_TRUE(valid(*x)) << first_reason(*x);
  std::printf("NO %.2f g/kWh (%.0f ppm dry) without EGR, %.2f with %.1f %% EGR, %.2f at CA50 16; burnt zone %.0f K, "
              "single zone %.0f K; BSFC %.1f, %.1f, %.1f g/kWh\n",
              number(off, "nox_g_per_kWh"), number(off, "nox_ppm"), number(egr, "nox_g_per_kWh"),
              100 * number(egr, "egr_rate"), number(late, "nox_g_per_kWh"), number(off, "T_burnt_max_K"),
              number(off, "peak_temperature_K"), number(off, "bsfc_g_per_kWh"), number(egr, "bsfc_g_per_kWh"),
              number(late, "bsfc_g_per_kWh"));

  // the controller meets its target; NO roughly halves with 20 % EGR
  EXPECT_NEAR(number(egr, "egr_rate"), 0.2, 0.005);
  EXPECT_EQ(number(off, "egr_rate"), 0);
  const double egr_ratio = number(egr, "nox_g_per_kWh") / number(off, "nox_g_per_kWh");
  EXPECT_GT(egr_ratio, 0.35);
  EXPECT_LT(egr_ratio, 0.65);
  // later combustion: less NO, more fuel
  EXPECT_LT(number(late, "nox_g_per_kWh"), 0.7 * number(off, "nox_g_per_kWh"));
  EXPECT_GT(number(late, "bsfc_g_per_kWh"), 1.01 * number(off, "bsfc_g_per_kWh"));
  // NO forms in the burnt zone, far hotter than the mean charge
  for (const Summary* x : {&off, &egr, &late}) {
    EXPECT_GT(number(*x, "T_burnt_max_K"), number(*x, "peak_temperature_K") + 800);
    EXPECT_GT(number(*x, "nox_ppm"), number(*x, "nox_wet_ppm"));
  }

  // The loop is inside the engine's boundary: the mass balance stays closed.
  // The intake's CO2 is the recirculated share of the exhaust's, plus what
  // the cylinders push back into the intake at valve overlap (without EGR
  // under a tenth of the exhaust's).
  EXPECT_LT(std::fabs(number(egr, "mass_balance")), 0.005);
  const double backflow = number(off, "co2_intake_percent") / number(off, "co2_exhaust_percent");
  EXPECT_LT(backflow, 0.1);
  const double share = number(egr, "co2_intake_percent") / number(egr, "co2_exhaust_percent");
  EXPECT_GT(share, number(egr, "egr_rate"));
  EXPECT_LT(share, number(egr, "egr_rate") + 0.1);

  // Exhaust below the boost: the fully open valve passes what the pulses
  // push through, short of the target, and the point says why.
  EXPECT_EQ(unmet.at("valid"), "false");
  EXPECT_NE(unmet.at("reasons").find("misses its target of 30.0 % with the EGR valve fully open"), std::string::npos)
      << unmet.at("reasons");
  EXPECT_NE(unmet.at("reasons").find("lies below the boost"), std::string::npos) << unmet.at("reasons");
  EXPECT_LT(number(unmet, "exhaust_pressure_bar"), number(unmet, "boost_pressure_bar"));
  EXPECT_EQ(number(unmet, "egr_valve_opening"), 1);
}

}  // namespace
