// The truck engine (engines/truck-i6), an inline six of 12.7 l, on the same
// model code as the default engine: its full-load curve from the map's own
// search and a point of its BSFC island.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "map/inputs.h"
#include "support/tempdir.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

using Row = std::map<std::string, std::string>;

// map.csv as rows of named text fields.
std::vector<Row> read_rows(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  const auto names = ec::map::csv_fields(line);
  std::vector<Row> rows;
  while (names && std::getline(in, line)) {
    const auto fields = ec::map::csv_fields(line);
    if (!fields) continue;
    Row r;
    for (std::size_t k = 0; k < names->size() && k < fields->size(); ++k) r[(*names)[k]] = (*fields)[k];
    rows.push_back(std::move(r));
  }
  return rows;
}

double number(const Row& r, const std::string& key) {
  const auto it = r.find(key);
  return it == r.end() || it->second.empty() ? NAN : std::stod(it->second);
}

// The summary of one simulate run: "key": value lines.
Row read_summary(const fs::path& file) { return ectest::read_summary(file); }

// Full load valid from 1000 rpm to rated (1900 rpm), within the smoke limit
// and the turbine inlet temperature limit; the torque peak of 2200-2500 N m
// at 1000-1300 rpm, the rated power of 330-370 kW at 1800-1900 rpm.
TEST(TruckEngine, FullLoadFrom1000ToRatedWithItsTorquePeakAndRatedPower) {
  const ectest::TempDir dir;
  const ectest::ToolRun run = ectest::run_tool(
      {"map", "truck-i6", "--speeds", "1000,1200,1800,1900", "--full-load", "-j", "4", "--quiet", "--out", "m"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  double peak_torque = 0, peak_torque_speed = 0, peak_power = 0, peak_power_speed = 0;
  int full = 0;
  for (const Row& r : read_rows(dir.path / "m" / "map.csv")) {
    if (r.at("kind") != "full_load") continue;
    ++full;
    const double speed = number(r, "speed_rpm"), torque = number(r, "brake_torque_Nm"),
                 power = number(r, "brake_power_kW");
    EXPECT_EQ(r.at("valid"), "true") << speed << " rpm: " << r.at("reasons");
    EXPECT_GE(number(r, "lambda"), 1.29) << speed << " rpm";
    EXPECT_LE(number(r, "turbine_inlet_temperature_K"), 1023) << speed << " rpm";
    EXPECT_LE(number(r, "peak_pressure_bar"), 200) << speed << " rpm";
    EXPECT_GE(number(r, "bsfc_g_per_kWh"), 185) << speed << " rpm";
    EXPECT_LE(number(r, "bsfc_g_per_kWh"), 210) << speed << " rpm";
    if (torque > peak_torque) {
      peak_torque = torque;
      peak_torque_speed = speed;
    }
    if (power > peak_power) {
      peak_power = power;
      peak_power_speed = speed;
    }
  }
  EXPECT_EQ(full, 4);
  EXPECT_GE(peak_torque, 2200);
  EXPECT_LE(peak_torque, 2500);
  EXPECT_GE(peak_torque_speed, 1000);
  EXPECT_LE(peak_torque_speed, 1300);
  EXPECT_GE(peak_power, 330);
  EXPECT_LE(peak_power, 370);
  EXPECT_GE(peak_power_speed, 1800);
  EXPECT_LE(peak_power_speed, 1900);
}

// The best BSFC lies in 185-200 g/kWh, at medium speed and high part load;
// its six cylinders agree within 1 % of IMEP.
TEST(TruckEngine, BsfcIslandAndCylindersThatAgree) {
  const ectest::TempDir dir;
  const ectest::ToolRun run = ectest::run_tool({"simulate", "truck-i6", "--set", "speed_rpm=1300", "--set",
                                                "fuel_mass_mg=180", "--summary", "s.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Row s = read_summary(dir.path / "s.json");
  EXPECT_GE(number(s, "bsfc_g_per_kWh"), 185);
  EXPECT_LE(number(s, "bsfc_g_per_kWh"), 200);
  const double imep = number(s, "imep_bar");
  for (int j = 1; j <= 6; ++j) {
    EXPECT_NEAR(number(s, "imep_cyl" + std::to_string(j) + "_bar"), imep, 0.01 * imep) << "cylinder " << j;
  }
  EXPECT_EQ(s.count("imep_cyl7_bar"), 0u);
}

}  // namespace
