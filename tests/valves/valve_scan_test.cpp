// kvo_valai and kvo_valae: reading the lift scans and looking up areas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/library.h"
#include "support/tempdir.h"
#include "valves/valves.h"

using ectest::fresh_library;
using ectest::Library;
using ectest::TempDir;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// A scan file: the header line, then one lift per line.
std::string scan_text(int n, double phi1, double phi2, const std::vector<double>& lifts) {
  char line[128];
  std::snprintf(line, sizeof line, "%d, %.17g, %.17g   points, first and last angle\n", n, phi1, phi2);
  std::string text = line;
  for (double lift : lifts) {
    std::snprintf(line, sizeof line, "%.17g\n", lift);
    text += line;
  }
  return text;
}

// Each scan is read at the first call of its entry and kept, so every test
// reads its scans through a library copy of its own.
double area(const Library& lib, const char* entry, double phi) { return lib.call(entry, {phi})[0]; }

// Reference areas, mm2, of the two lift laws (computed independently, with
// the single-precision factors widened).
struct LiftArea {
  double lift_mm, area_mm2;
};
const LiftArea intake_references[] = {
    {0.3, 0.0},                              // 1.29 L below 0.5: closed
    {1.0, 432.703356009},                    // a <= 2
    {1.937984496124031, 1198.11396},         // a = 2 exactly: c = 1.165
    {1.9379844961240313, 1079.8452000000002}, // just above a = 2: c = 1.05, the step
    {2.5, 1529.702765803406},                // 2 < a <= 4
    {5.0, 3441.3372910541134},               // a > 4
    {13.0, 7629.425804488542},
};
const LiftArea exhaust_references[] = {
    {0.5, 0.0},                  // 1.29 L below 0.7: closed
    {5.0, 2418.3349597920574},   // b < 0.1
    {9.0, 4578.384266655125},    // 0.1 <= b <= 0.125
    {12.5, 5986.255285752297},   // 0.125 <= b <= 0.25
    {22.0, 8674.503902875187},   // b >= 0.25
};

// Scan points at 0, 1, 2, ... degrees land on whole point numbers, so the
// area at an interior point angle is that point's area exactly.
void expect_point_areas(const char* entry, const char* file, const std::vector<LiftArea>& refs) {
  TempDir dir;
  std::vector<double> lifts{0};
  for (const LiftArea& r : refs) lifts.push_back(r.lift_mm);
  lifts.push_back(0);
  const int n = static_cast<int>(lifts.size());
  dir.write(file, scan_text(n, 0, n - 1, lifts));
  const Library lib = fresh_library();
  for (std::size_t k = 0; k < refs.size(); ++k) {
    EXPECT_EQ(area(lib, entry, k + 1.0), refs[k].area_mm2 * 1e-6) << entry << " lift " << refs[k].lift_mm;
  }
}

TEST(ValveScan, LiftLawsGiveReferenceAreas) {
  expect_point_areas("kvo_valai", "ITVSCAN.dat", {std::begin(intake_references), std::end(intake_references)});
  expect_point_areas("kvo_valae", "EXVSCAN.dat", {std::begin(exhaust_references), std::end(exhaust_references)});
}

TEST(ValveScan, IntakeFlowFactorStepsDownAtTwoAndMeetsAtFour) {
  using ec::valves::intake_flow_factor;
  EXPECT_DOUBLE_EQ(intake_flow_factor(2), 1.165);
  EXPECT_NEAR(intake_flow_factor(std::nextafter(2.0, 3.0)), 1.05, 1e-15);
  EXPECT_NEAR(intake_flow_factor(4), 1.165, 1e-8);
  EXPECT_NEAR(intake_flow_factor(std::nextafter(4.0, 5.0)), 1.165, 1e-8);
  EXPECT_EQ(intake_flow_factor(0), 1);
}

TEST(ValveScan, ExhaustLawIsContinuousAtItsBreaks) {
  // Lifts at which b = 0.1, 0.125 and 0.25.
  for (double b : {0.1, 0.125, 0.25}) {
    const double lift = (b * 105 + ec::sp(0.7f)) / 1.29;
    const double below = ec::valves::exhaust_area(lift * (1 - 1e-9));
    const double above = ec::valves::exhaust_area(lift * (1 + 1e-9));
    EXPECT_NEAR(below, above, 1e-5 * above) << "b = " << b;
  }
}

TEST(ValveScan, OpenIntervalAndLinearBetweenPoints) {
  TempDir dir;
  // Intake points 1..3 at 10, 20, 30 deg; exhaust N = 2 from 0 to 100 deg.
  dir.write("ITVSCAN.dat", scan_text(3, 10, 30, {2.5, 5.0, 13.0}));
  dir.write("EXVSCAN.dat", scan_text(2, 0, 100, {5.0, 12.5}));
  const double i1 = 1529.702765803406 * 1e-6, i2 = 3441.3372910541134 * 1e-6, i3 = 7629.425804488542 * 1e-6;
  const double e1 = 2418.3349597920574 * 1e-6, e2 = 5986.255285752297 * 1e-6;
  const Library lib = fresh_library();
  struct Case {
    const char* entry;
    double phi, expected;
  };
  const Case cases[] = {
      {"kvo_valai", 10, 0},
      {"kvo_valai", 30, 0},
      {"kvo_valai", 9, 0},
      {"kvo_valai", 31, 0},
      {"kvo_valai", -inf, 0},
      {"kvo_valai", inf, 0},
      {"kvo_valai", std::nextafter(10.0, 20.0), i1},
      {"kvo_valai", std::nextafter(30.0, 20.0), i3},
      {"kvo_valai", 15, (i1 + i2) / 2},
      {"kvo_valai", 27.5, i2 + (i3 - i2) * 0.75},
      {"kvo_valae", 0, 0},
      {"kvo_valae", 100, 0},
      {"kvo_valae", 25, e1 + (e2 - e1) * 0.25},
      {"kvo_valae", 50, (e1 + e2) / 2},
      {"kvo_valae", 90, e1 + (e2 - e1) * 0.9},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(area(lib, c.entry, c.phi), c.expected, 1e-14) << c.entry << " at " << c.phi;
  }
}

// Just inside phi1 the point number can round to 0, just inside phi2 to N;
// the lookup stays inside the table and gives the end point's area.
TEST(ValveScan, PointNumberRoundingAtTheEndsStaysInTheTable) {
  struct Case {
    int n;
    double phi1, phi2, phi;
    bool at_end;  // expect area(N), else area(1)
  };
  const Case cases[] = {
      {51, 10.3, 740.0, 10.300000000000002, false},    // s = 0.99999999999999...
      {2, 100.7, 250.3, 100.70000000000002, false},
      {100, -230.0, 20.0, 19.999999999999996, true},   // s = 100 = N
      {51, -230.0, 20.0, 19.999999999999996, true},    // the exhaust example's grid
      {2, -20.0, 230.0, 229.99999999999997, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<double> lifts;
    for (int k = 0; k < c.n; ++k) lifts.push_back(3.0 + 0.1 * k);
    dir.write("ITVSCAN.dat", scan_text(c.n, c.phi1, c.phi2, lifts));
    const Library lib = fresh_library();
    const double expected = ec::valves::intake_area(c.at_end ? lifts.back() : lifts.front()) * 1e-6;
    const double got = lib.call("kvo_valai", {c.phi})[0];
    EXPECT_NEAR(got, expected, expected * 1e-12) << "N " << c.n << " at " << c.phi;
  }
}

TEST(ValveScan, DegenerateScansGiveZeroOrTheirOneArea) {
  struct Case {
    std::string text;
    double phi, expected;
  };
  const Case cases[] = {
      {"1 10 20\n2.5\n", 15, 1529.702765803406 * 1e-6},     // one point: its area inside
      {"1 10 20\n2.5\n", 10, 0},
      {"1 10 20\n2.5\n", 20, 0},
      {"0 10 20\n", 15, 0},                             // no points: no lines read
      {"-3 10 20\n", 15, 0},
      {"3 30 10\n2.5\n5\n13\n", 20, 0},                 // phi2 <= phi1
      {"3 10 10\n2.5\n5\n13\n", 10, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("ITVSCAN.dat", c.text);
    const Library lib = fresh_library();
    EXPECT_EQ(lib.call("kvo_valai", {c.phi})[0], c.expected) << c.text << "at " << c.phi;
  }
}

TEST(ValveScan, HundredPointsFitTheTable) {
  TempDir dir;
  std::vector<double> lifts(100, 2.5);
  lifts.back() = 13.0;
  dir.write("ITVSCAN.dat", scan_text(100, 0, 99, lifts));
  const Library lib = fresh_library();
  // Points 99 and 100 at 98 and 99 deg: the last interval reads the last slot.
  EXPECT_EQ(area(lib, "kvo_valai", 98), 1529.702765803406 * 1e-6);
  EXPECT_NEAR(area(lib, "kvo_valai", 98.5), (1529.702765803406 * 1e-6 + 7629.425804488542 * 1e-6) / 2, 1e-15);
  EXPECT_NEAR(area(lib, "kvo_valai", std::nextafter(99.0, 0.0)), 7629.425804488542 * 1e-6, 1e-15);
}

TEST(ValveScan, MoreThanHundredPointsAreFatal) {
  TempDir dir;
  const std::vector<double> lifts(101, 2.5);
  dir.write("ITVSCAN.dat", scan_text(101, 0, 100, lifts));
  dir.write("EXVSCAN.dat", scan_text(250, 0, 100, lifts));  // rejected before any lift is read
  const Library lib = fresh_library();
  EXPECT_EXIT(area(lib, "kvo_valai", 50), testing::ExitedWithCode(2),
              "^scan of 101 points exceeds the table of 100, unit 20, file ITVSCAN.dat\n$");
  EXPECT_EXIT(area(lib, "kvo_valae", 50), testing::ExitedWithCode(2),
              "^scan of 250 points exceeds the table of 100, unit 20, file EXVSCAN.dat\n$");
}

TEST(ValveScan, MalformedScansAreFatal) {
  struct Case {
    const char* entry;
    const char* file;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"kvo_valai", "ITVSCAN.dat", "5 0 100\n1\n2\n3\n", "^end-of-file during read, unit 20, file ITVSCAN.dat\n$"},
      {"kvo_valae", "EXVSCAN.dat", "3 0\n", "^end-of-file during read, unit 20, file EXVSCAN.dat\n$"},
      {"kvo_valae", "EXVSCAN.dat", "3 0 100\n1\nopen\n3\n", "^input conversion error, unit 20, file EXVSCAN.dat\n$"},
      {"kvo_valai", "ITVSCAN.dat", "3.5 0 100\n1\n2\n3\n", "^input conversion error, unit 20, file ITVSCAN.dat\n$"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write(c.file, c.text);
    const Library lib = fresh_library();
    EXPECT_EXIT(area(lib, c.entry, 50), testing::ExitedWithCode(2), c.message) << c.text;
  }
}

// Each scan is read at the first call of its own entry, and only then.
TEST(ValveScan, EachScanIsReadAtTheFirstCallOfItsOwnEntry) {
  TempDir dir;
  dir.write("ITVSCAN.dat", scan_text(2, 0, 100, {2.5, 13.0}));
  const Library lib = fresh_library();
  const double first = area(lib, "kvo_valai", 50);
  EXPECT_GT(first, 0);
  dir.write("ITVSCAN.dat", scan_text(2, 0, 100, {5.0, 5.0}));
  EXPECT_EQ(area(lib, "kvo_valai", 50), first);
  std::filesystem::remove(dir.path / "ITVSCAN.dat");
  EXPECT_EQ(area(lib, "kvo_valai", 50), first);
  // The exhaust scan was never needed; its first call finds no file.
  EXPECT_EXIT(area(lib, "kvo_valae", 50), testing::ExitedWithCode(2),
              "^file not found, unit 20, file EXVSCAN.dat\n$");
}

TEST(ValveScan, ExampleScansDescribeTheValveEvents) {
  TempDir dir;
  dir.write("ITVSCAN.dat", ectest::example_file("ITVSCAN.dat"));
  dir.write("EXVSCAN.dat", ectest::example_file("EXVSCAN.dat"));
  const Library lib = fresh_library();
  // Crank angle from gas-exchange TDC, wrapped to (-360, 360].
  EXPECT_EQ(area(lib, "kvo_valai", -20), 0);
  EXPECT_EQ(area(lib, "kvo_valai", 230), 0);
  EXPECT_EQ(area(lib, "kvo_valai", 360), 0);
  EXPECT_EQ(area(lib, "kvo_valai", 105), 7629.425804488542 * 1e-6);  // 13.000 mm, the peak
  EXPECT_EQ(area(lib, "kvo_valae", -230), 0);
  EXPECT_EQ(area(lib, "kvo_valae", 20), 0);
  EXPECT_EQ(area(lib, "kvo_valae", 105), 0);
  EXPECT_EQ(area(lib, "kvo_valae", -105), 5986.255285752297 * 1e-6);  // 12.500 mm, the peak
  // Both open in the overlap around gas-exchange TDC, neither at firing TDC.
  EXPECT_GT(area(lib, "kvo_valai", 0), 0);
  EXPECT_GT(area(lib, "kvo_valae", 0), 0);
  EXPECT_EQ(area(lib, "kvo_valai", -359.0) + area(lib, "kvo_valae", -359.0), 0);
  double intake_max = 0, exhaust_max = 0;
  for (double phi = -360; phi <= 360; phi += 0.5) {
    intake_max = std::max(intake_max, area(lib, "kvo_valai", phi));
    exhaust_max = std::max(exhaust_max, area(lib, "kvo_valae", phi));
  }
  EXPECT_EQ(intake_max, 7629.425804488542 * 1e-6);
  EXPECT_EQ(exhaust_max, 5986.255285752297 * 1e-6);
}

}  // namespace
