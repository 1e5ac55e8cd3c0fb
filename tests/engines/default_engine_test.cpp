// The default engine (engines/default) over its map, each point an
// `enginecycle simulate` run of its own, several at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
  const auto measured = ec::model::read_compressor_map((engine_dir() / "komdat.dat").string());
  ASSERT_TRUE(measured.has_value());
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
      const double q = s.at("compressor_map_flow_m3s");
      EXPECT_NE(q, default_flow) << what << " at " << s.at("angle_deg");
      left += q < measured_surge_flow(*measured, s.at("compressor_corrected_speed_rps"));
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

}  // namespace
