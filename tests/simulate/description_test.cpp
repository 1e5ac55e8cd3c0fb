// The engine description reader, the derived fuel figures and the
// compressor-map reader of the engine model, tested directly.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/error_of.h"
#include "support/tempdir.h"

#include "model/compressor_map.h"
#include "model/config.h"
#include "model/fuel.h"

namespace {

using namespace ec::model;

TEST(EngineDescription, DefaultEngineFileHoldsEveryKeyAtItsDefault) {
  std::ifstream in(std::filesystem::path(ENGINECYCLE_SOURCE_DIR) / "engines" / "default" / "engine.ini");
  std::ostringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  ASSERT_FALSE(text.empty());
  const ConfigResult r = parse_config(text, "engine.ini");
  EXPECT_EQ(format_config(r.config), format_config(EngineConfig{}));

  std::set<std::string> in_file;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    in_file.insert(line.substr(0, line.find_first_of(" =")));
  }
  const auto keys = config_keys();
  EXPECT_EQ(in_file, std::set<std::string>(keys.begin(), keys.end()));
}

TEST(EngineDescription, ValuesCommentsAndWordsAreRead) {
  const ConfigResult r = parse_config(
      "bore = 0.12   # m\n\n  speed_rpm=1500\ncombustion = rohr2\nturbo_mode = fixed_boost\nfiring_order = 1 2 4 3\n"
      "data_dir =\n",
      "t.ini");
  EXPECT_EQ(r.config.bore, 0.12);
  EXPECT_EQ(r.config.speed_rpm, 1500);
  EXPECT_EQ(r.config.combustion, Combustion::rohr2);
  EXPECT_EQ(r.config.turbo_mode, TurboMode::fixed_boost);
  EXPECT_EQ(r.config.firing_order, (std::vector<int>{1, 2, 4, 3}));
  EXPECT_EQ(r.config.stroke, EngineConfig{}.stroke);  // untouched keys keep their defaults
}

TEST(EngineDescription, CombinationsAreChecked) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"cylinders = 3\n", "firing_order: lists 4 cylinders, cylinders = 3"},
      {"cylinders = 3\nfiring_order = 1 2 4\n", "firing_order: must name each cylinder 1 to 3 once"},
      {"turbo_mode = fixed_boost\nboost_pressure = 0.9e5\n", "boost_pressure: must exceed ambient_pressure"},
      {"fuel_O = 1.5\n", "fuel_O: must be a whole number"},
  };
  for (const auto& c : cases) {
    const std::string error = ec::test::error_of([&] { parse_config(c.text, "t.ini"); });
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << "got: " << error;
  }
  EXPECT_NO_THROW(parse_config("cylinders = 3\nfiring_order = 1 3 2\n", "t.ini"));
}

// A combination error says where each key it names was set: the file's
// line, an override, or the built-in default.
TEST(EngineDescription, CombinationErrorsNameWhereEachKeyWasSet) {
  struct Case {
    const char* text;
    std::vector<std::string> overrides;  // KEY=VALUE, as --set applies them
    const char* message;
  };
  const Case cases[] = {
      {"# engine\ncylinders = 3\n", {},
       "firing_order: lists 4 cylinders, cylinders = 3 (firing_order from the default, cylinders from t.ini:2)"},
      {"stroke = 0.3\n", {"con_rod=0.2"}, "(con_rod from --set, stroke from t.ini:1)"},
      {"crank_step = 0.25\n", {"crank_step=0.7"}, "crank_step: 0.7 deg does not divide 720 deg (crank_step from --set)"},
      {"turbo_mode = fixed_speed\n", {}, "(turbo_speed_rpm from the default, turbo_mode from t.ini:1)"},
  };
  for (const auto& c : cases) {
    ConfigResult r = parse_config(c.text, "t.ini", {}, false);
    for (const std::string& o : c.overrides) {
      const std::string key = o.substr(0, o.find('='));
      apply_setting(r.config, key, o.substr(o.find('=') + 1));
      r.origins[key] = "--set";
    }
    const std::string err = ec::test::error_of([&] { check_config(r.config, r.origins); });
    EXPECT_NE(err.find(c.message), std::string::npos) << c.text << "got: " << err;
  }
}

// LF, CRLF and a lone CR all end a line (a comment ends with its line), and
// a UTF-8 byte-order mark is no part of the first key; line numbers count
// lines whatever ends them.
TEST(EngineDescription, EveryLineEndEndsALineAndAByteOrderMarkIsSkipped) {
  for (const char* end : {"\n", "\r\n", "\r"}) {
    for (const char* start : {"", "\xEF\xBB\xBF"}) {
      const std::string e = end;
      const std::string text = std::string(start) + "speed_rpm = 2200  # fast" + e + "# fuel" + e + "fuel_mass_mg = 60" + e;
      const ConfigResult r = parse_config(text, "t.ini");
      EXPECT_EQ(r.config.speed_rpm, 2200);
      EXPECT_EQ(r.config.fuel_mass_mg, 60);
      const std::string bad = ec::test::error_of([&] { parse_config(text + "bore = 9" + e, "t.ini"); });
      EXPECT_NE(bad.find("t.ini:4: bore = 9 is out of range"), std::string::npos) << bad;
    }
  }
  // A mark anywhere but at the start is still refused, visibly.
  EXPECT_NE(ec::test::error_of([] { parse_config("bore = 0.1\n\xEF\xBB\xBFstroke = 0.1\n", "t.ini"); })
                .find("t.ini:2: unknown key"),
            std::string::npos);
}

// Only a regular file of at most 1 MiB is read as a description.
TEST(EngineDescription, OnlyARegularFileOfBoundedSizeIsRead) {
  ectest::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directory("engine.d");
  dir.write("long.ini", std::string(max_description_bytes + 1, '#'));
  dir.write("at_bound.ini", std::string(max_description_bytes - 18, '#') + "\nspeed_rpm = 2000\n");
  std::vector<std::pair<std::string, std::string>> refused = {
      {"engine.d", "engine.d is a directory, not an engine description file"},
      {"long.ini", "long.ini is longer than 1 MiB, not an engine description file"},
      {"missing.ini", "cannot read missing.ini: no such file"},
  };
  std::vector<std::string> read = {"at_bound.ini"};
#if !defined(_WIN32)
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  refused.emplace_back("fifo", "fifo is a FIFO, not an engine description file");
  refused.emplace_back("/dev/zero", "/dev/zero is a character device, not an engine description file");
  fs::create_symlink("at_bound.ini", "link.ini");
  read.push_back("link.ini");
#endif
  for (const auto& [file, message] : refused) {
    EXPECT_EQ(ec::test::error_of([&] { read_description_file(file); }), message);
  }
  for (const std::string& file : read) {
    EXPECT_EQ(parse_config(read_description_file(file), file).config.speed_rpm, 2000) << file;
  }
}

// Reference figures of fuels: molar mass (kg/kmol), stoichiometric air-fuel
// ratio for air of 1 O2 + 3.7274 N2 + 0.0444 Ar, lower heating value (MJ/kg)
// from handbook values (methane 50.0, n-dodecane 44.1, diesel 42.6 to 43.4).
TEST(FuelFigures, MatchReferenceValues) {
  struct Case {
    double C, H;
    double molar_mass, afr, lhv, lhv_tolerance;
  };
  const Case cases[] = {
      {12, 23, 167.316, 14.660, 43.0, 0.5},   // diesel surrogate of the default engine
      {1, 4, 16.043, 17.227, 50.0, 0.5},      // methane
      {12, 26, 170.340, 15.008, 44.1, 0.6},   // n-dodecane
  };
  for (const auto& c : cases) {
    EngineConfig e;
    e.fuel_C = c.C;
    e.fuel_H = c.H;
    const FuelFigures f = fuel_figures(e);
    EXPECT_NEAR(f.molar_mass, c.molar_mass, 1e-3) << c.C << " " << c.H;
    EXPECT_NEAR(f.afr_stoich, c.afr, 2e-3) << c.C << " " << c.H;
    EXPECT_NEAR(f.fs * f.afr_stoich, 1.0, 1e-15);
    EXPECT_NEAR(f.lhv * 1e-6, c.lhv, c.lhv_tolerance) << c.C << " " << c.H;
    EXPECT_LT(f.lhv, f.hhv);
  }
}

TEST(CompressorMap, ReadsLinesAndPlacesOperatingPointsAsTheLookupBracketsThem) {
  ectest::TempDir dir;
  dir.write("komdat.dat",
            "2   lines\n900 2   speed, points\n1.2 0.35\n1.5, 0.30  comment\n1200 3\n1.3 0.50\n2.0D0 0.38\n1.7 0.45\n");
  const CompressorMap map = read_compressor_map("komdat.dat");
  EXPECT_EQ(map.speeds, (std::vector<double>{900, 1200}));
  EXPECT_EQ(map.line_ratio_min, (std::vector<double>{1.2, 1.3}));
  EXPECT_EQ(map.line_ratio_max, (std::vector<double>{1.5, 2.0}));
  EXPECT_EQ(map.ratios, (std::vector<double>{1.2, 1.3, 1.5, 1.7, 2.0}));
  EXPECT_EQ(map.ratio_max, 2.0);
  // As measured, a line's surge end is its point of the largest ratio.
  EXPECT_EQ(map.surge_flow, (std::vector<double>{0.30, 0.38}));

  struct Case {
    double speed, ratio;
    bool below, above_fastest, off_line;
    double surge_flow;
  };
  const Case cases[] = {
      {1000, 1.45, false, false, false, 0.30 + 0.08 / 3},  // inside the cell of both lines
      {1000, 1.6, false, false, false, 0.30 + 0.08 / 3},   // the cell's lower corner is the lower line's last point
      {1000, 1.75, false, false, true, 0.30 + 0.08 / 3},   // the lower corner lies beyond the lower line
      {1200, 1.9, false, false, true, 0.38},               // on a line: its own surge end, the lookup moves to it
      {900, 1.3, true, false, true, 0.30},                 // on the slowest line: the lookup moves up
      {800, 1.3, true, false, true, 0.30},
      {1300, 1.8, false, true, true, 0.38},                // above the fastest line: it moves down
  };
  for (const auto& c : cases) {
    const MapPosition m = map_position(map, c.speed, c.ratio);
    EXPECT_EQ(m.below_slowest, c.below) << c.speed << " " << c.ratio;
    EXPECT_EQ(m.above_fastest, c.above_fastest) << c.speed << " " << c.ratio;
    EXPECT_EQ(m.off_line, c.off_line) << c.speed << " " << c.ratio;
    EXPECT_NEAR(m.surge_flow, c.surge_flow, 1e-15) << c.speed << " " << c.ratio;
    EXPECT_TRUE(in_surge(m, c.surge_flow * (1 - 1e-12)));
    EXPECT_FALSE(in_surge(m, c.surge_flow));
  }

  dir.write("short.dat", "2\n900 2\n1.2 0.35\n");
  EXPECT_EQ(ec::test::error_of([] { read_compressor_map("short.dat"); }),
            "end-of-file during read, unit 10, file short.dat");
  EXPECT_EQ(ec::test::error_of([] { read_compressor_map("missing.dat"); }), "file not found, unit 10, file missing.dat");
}

}  // namespace
