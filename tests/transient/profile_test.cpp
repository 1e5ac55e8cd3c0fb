// The profile a transient run follows: read from CSV, refused with its file
// and line, interpolated with its steps, and the response figures drawn
// from a series.
#include <gtest/gtest.h>

#include <string>

#include "model/config.h"
#include "model/transient.h"
#include "support/error_of.h"

namespace {

using namespace ec::model;

TEST(TransientProfile, BadProfilesAreRefusedWithTheirFileAndLine) {
  struct Case {
    const char* text;
    const char* message;  // the whole start of the error
  };
  // Two rows may share a time, which makes a step, but a third at that time is refused. Two rows
  // at one time are still too few when nothing else follows, since the profile then spans no time.
  const Case cases[] = {
      {"time_s,speed_rpm,fuel_mass_mg,boost\n0,1400,20,1\n", "p.csv:1: unknown column 'boost'"},
      {"time_s,speed_rpm\n0,1400\n", "p.csv:1: exactly one of fuel_mass_mg and load_percent"},
      {"time_s,speed_rpm,fuel_mass_mg,load_percent\n", "p.csv:1: exactly one of"},
      {"time_s,fuel_mass_mg\n0,20\n", "p.csv:1: time_s and speed_rpm are needed"},
      {"# a comment\ntime_s,speed_rpm,fuel_mass_mg\n0,1400,20\n1,1400,20\n0.5,1400,30\n",
       "p.csv:5: time_s = 0.5 falls back from 1"},
      {"time_s,speed_rpm,fuel_mass_mg\n0,1400,20\n1,1400,20\n1,1400,30\n1,1400,40\n", "p.csv:5: a third row"},
      {"time_s,speed_rpm,fuel_mass_mg\n0,200,20\n", "p.csv:2: speed_rpm = 200 is out of range"},
      {"time_s,speed_rpm,fuel_mass_mg\n0,1400,20\n\n1,1400,401\n", "p.csv:4: fuel_mass_mg = 401 is out of range"},
      {"time_s,speed_rpm,load_percent\n0,1400,120\n", "p.csv:2: load_percent = 120 is out of range"},
      {"time_s,speed_rpm,fuel_mass_mg\n-1,1400,20\n", "p.csv:2: time_s = -1 is out of range"},
      {"time_s,speed_rpm,fuel_mass_mg\n0,1400,x\n", "p.csv:2: fuel_mass_mg: 'x' is not a number"},
      {"time_s,speed_rpm,fuel_mass_mg\n0,1400\n", "p.csv:2: 2 fields where the header has 3"},
      {"time_s,speed_rpm,fuel_mass_mg\n0,1400,20\n", "p.csv:2: at least two rows"},
      {"time_s,speed_rpm,fuel_mass_mg\n0,1400,20\n0,1400,30\n", "p.csv:3: at least two rows spanning some time"},
      {"", "p.csv:1: no header line"},
  };
  for (const Case& c : cases) {
    const std::string error = ec::test::error_of([&] { read_profile(c.text, "p.csv"); });
    // rfind with position 0 can match only at the start, so this is a prefix test: the file and
    // line must come first, while the wording after the listed text is free to change.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << " gave: " << error;
  }
}

TEST(TransientProfile, ColumnsInAnyOrderAndStepsTakeTheLaterRowFromTheirTime) {
  const Profile p = read_profile("fuel_mass_mg, time_s ,speed_rpm\n20,0,1000\n20,1,1000\n60,1,1000\n80,3,2000\n",
                                 "p.csv");
  struct Case {
    double t, fuel, speed;
  };
  // Times before the first row and after the last hold the end values. Just below 1 s the earlier
  // row of the step still applies, at 1 s exactly the later one does. At 2 s, halfway from 1 to 3,
  // fuel is (60 + 80) / 2 = 70 and speed 1500.
  for (const Case& c : {Case{-1, 20, 1000}, {0.5, 20, 1000}, {1 - 1e-9, 20, 1000}, {1, 60, 1000},
                        {2, 70, 1500}, {3, 80, 2000}, {9, 80, 2000}}) {
    EXPECT_NEAR(profile_at(p.time_s, p.value, c.t), c.fuel, 1e-6) << c.t;
    EXPECT_NEAR(profile_at(p.time_s, p.speed_rpm, c.t), c.speed, 1e-6) << c.t;
  }
}

TEST(TransientProfile, LoadPercentIsAShareOfTheFullLoadTableAndNeedsIt) {
  const Profile p = read_profile("time_s,speed_rpm,load_percent\n0,1000,50\n2,2000,100\n", "p.csv");
  EngineConfig c;
  // A default config has no usable table, so a load profile is refused with the name of the
  // missing setting.
  EXPECT_NE(ec::test::error_of([&] { make_drive(p, c); }).find("full_load_fuel_table"), std::string::npos);
  apply_setting(c, "full_load_fuel_table", "rpm 1000 2000; mg 80 120");
  EXPECT_EQ(format_config(c).find("full_load_fuel_table = rpm 1000 2000; mg 80 120") != std::string::npos, true);
  const Drive d = make_drive(p, c);
  EXPECT_DOUBLE_EQ(d.duration, 2);
  EXPECT_NEAR(d.fuel_mg(0), 40, 1e-9);       // 50 % of 80 mg
  // Load and speed are interpolated first, then multiplied by the table's value. Interpolating the
  // fuel between its ends would give (40 + 120) / 2 = 80 instead of 75.
  EXPECT_NEAR(d.fuel_mg(1), 0.75 * 100, 1e-9);  // 75 % of 100 mg at 1500 rpm
  EXPECT_NEAR(d.fuel_mg(2), 120, 1e-9);
  // In turn: speeds that fall, a single point, fewer masses than speeds, and no speeds.
  for (const char* bad : {"rpm 1000 900; mg 80 90", "rpm 1000; mg 500", "rpm 1000 2000; mg 80", "mg 80"}) {
    EXPECT_NE(ec::test::error_of([&] { apply_setting(c, "full_load_fuel_table", bad); }).find("full_load_fuel_table: "),
              std::string::npos)
        << bad;
  }
}

TEST(TransientProfile, TimeTo90FollowsTheDirectionOfTheChange) {
  const std::vector<double> t = {0, 1, 2, 3, 4}, rise = {0, 5, 8, 9.5, 10}, fall = {10, 6, 2, 0.5, 0};
  // The threshold is 0 + 0.9 * 10 = 9, and the result is the time of the first sample past it, 9.5
  // at 3 s, with no interpolation between samples.
  EXPECT_DOUBLE_EQ(time_to_90(t, rise, 0, 0, 10), 3);
  EXPECT_DOUBLE_EQ(time_to_90(t, rise, 1, 0, 10), 2);  // from the change at 1 s
  // Falling, the threshold is 10 - 9 = 1, first passed by 0.5 at 3 s.
  EXPECT_DOUBLE_EQ(time_to_90(t, fall, 0, 10, 0), 3);
  EXPECT_DOUBLE_EQ(time_to_90(t, rise, 0, 0, 20), -1);  // never reached
}

}  // namespace
