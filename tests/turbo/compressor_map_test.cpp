// Reading compressor maps into grids and looking values up, on small
// fixtures that each show one rule.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "support/tempdir.h"
#include "turbo/compressor_map.h"

using ec::turbo::missing_value;
using ec::turbo::map_value;
using ec::turbo::MapGrid;
using ec::turbo::maplookup;
using ec::turbo::mapread;

namespace {

MapGrid read_fixture(const std::string& text) {
  ectest::TempDir dir;
  dir.write("komdat.dat", text);
  return mapread("komdat.dat");
}

// Three lines: line 1 (speed 100) and line 3 (speed 300) have disjoint
// ranges, line 2 overlaps both; lines 2 and 3 share the ratio 2.0; points of
// a line may come in any order. Pooled and sorted axis:
//   n   1    2    3    4    5      6      7    8
//   X   1.1  1.3  1.5  1.6  2.0    2.0    2.2  2.6
//       L1   L2   L1   L2   L2     L3     L3   L3   (line that brought the point)
const char* const three_lines =
    "3            speed lines\n"
    "100 2        line 1\n"
    "1.5 0.40\n"
    "1.1 0.70\n"
    "200 3\n"
    "1.3 0.9\n"
    "2.0 0.5\n"
    "1.6 0.8\n"
    "300 3\n"
    "2.2 1.2\n"
    "2.0 1.1\n"
    "2.6 1.0\n";

constexpr double m = missing_value;

TEST(CompressorMapRead, PoolsSortsAndFillsInteriorGapsOnly) {
  const MapGrid g = read_fixture(three_lines);
  ASSERT_EQ(g.lines, 3);
  ASSERT_EQ(g.points, 8);
  EXPECT_EQ((std::vector<double>{g.Z[0], g.Z[1], g.Z[2]}), (std::vector<double>{100, 200, 300}));
  EXPECT_EQ(std::vector<double>(g.X.begin(), g.X.begin() + 8),
            (std::vector<double>{1.1, 1.3, 1.5, 1.6, 2.0, 2.0, 2.2, 2.6}));
  // Line 1 at 1.3 and line 2 at 1.5 are interpolated; line 2 is missing at
  // the second 2.0 (line 3's point, after its own), line 3 at the first.
  const double expected[3][8] = {
      {0.70, 0.55, 0.40, m, m, m, m, m},
      {m, 0.9, 0.9 - 0.2 / 3, 0.8, 0.5, m, m, m},
      {m, m, m, m, m, 1.1, 1.2, 1.0},
  };
  for (int k = 1; k <= 3; ++k) {
    for (int n = 1; n <= 8; ++n) {
      EXPECT_NEAR(map_value(g, k, n), expected[k - 1][n - 1], 1e-15) << "line " << k << " position " << n;
    }
  }
  // Outside the grid every position is missing.
  for (auto [k, n] : {std::pair{0, 1}, {4, 6}, {1, 0}, {2, 9}}) EXPECT_EQ(map_value(g, k, n), m);
}

TEST(CompressorMapRead, ExactlyZeroEndsAGapWithoutFillingIt) {
  // Line 1 holds 0 at 1.4: its gaps at 1.2 and 1.5 border on that zero and
  // stay missing; line 2's gap at 1.4 is filled.
  const MapGrid g = read_fixture("2\n10 3\n1.0 0.5\n1.4 0.0\n1.6 0.3\n10.5 2\n1.2 0.9\n1.5 0.8\n");
  const double expected[2][5] = {{0.5, m, 0.0, m, 0.3}, {m, 0.9, 0.9 - 0.2 / 3, 0.8, m}};
  for (int k = 1; k <= 2; ++k) {
    for (int n = 1; n <= 5; ++n) EXPECT_NEAR(map_value(g, k, n), expected[k - 1][n - 1], 1e-15);
  }
}

TEST(CompressorMapRead, DropsPositionsWithNegativeRatio) {
  // A null value leaves the ratio at the fill value -1: that position goes.
  const MapGrid g = read_fixture("1\n100 3\n1.2 0.5\n,0.7\n1.4 0.3\n");
  ASSERT_EQ(g.points, 2);
  EXPECT_EQ(g.X[0], 1.2);
  EXPECT_EQ(g.X[1], 1.4);
  EXPECT_EQ(map_value(g, 1, 1), 0.5);
  EXPECT_EQ(map_value(g, 1, 2), 0.3);
}

// A file of `lines` lines with `per_line` points each, and `extra` more
// points on the last line.
std::string sized_map(int lines, int per_line, int extra) {
  std::string text = std::to_string(lines) + "\n";
  for (int k = 1; k <= lines; ++k) {
    const int points = per_line + (k == lines ? extra : 0);
    text += std::to_string(100 * k) + " " + std::to_string(points) + "\n";
    for (int p = 0; p < points; ++p) text += std::to_string(1 + 0.001 * (p + 1)) + " 0.5\n";
  }
  return text;
}

TEST(CompressorMapRead, HoldsItsFullCapacity) {
  const MapGrid g = read_fixture(sized_map(69, 7, 0));
  EXPECT_EQ(g.lines, 69);
  EXPECT_EQ(g.points, 483);
  EXPECT_EQ(map_value(g, 69, 483), 0.5);
}

TEST(CompressorMapReadDeathTest, RejectsMoreLinesThanTheGridHolds) {
  ectest::TempDir dir;
  dir.write("komdat.dat", sized_map(70, 1, 0));
  EXPECT_EXIT(mapread("komdat.dat"), testing::ExitedWithCode(2),
              "^more than 69 speed lines, unit 10, file komdat.dat\n$");
}

TEST(CompressorMapReadDeathTest, RejectsMorePointsThanTheGridHolds) {
  ectest::TempDir dir;
  dir.write("etadat.dat", sized_map(69, 7, 1));
  EXPECT_EXIT(mapread("etadat.dat"), testing::ExitedWithCode(2),
              "^more than 483 map points, unit 10, file etadat.dat\n$");
  dir.write("komdat.dat", sized_map(1, 484, 0));
  EXPECT_EXIT(mapread("komdat.dat"), testing::ExitedWithCode(2),
              "^more than 483 map points, unit 10, file komdat.dat\n$");
}

struct LookupCase {
  const char* what;
  double N, Pi;
  double value;       // expected map value
  double N_after;     // speed the lookup leaves
};

void check_lookups(const MapGrid& g, const std::vector<LookupCase>& cases) {
  for (const LookupCase& c : cases) {
    double N = c.N;
    EXPECT_NEAR(maplookup(g, N, c.Pi), c.value, 1e-14) << c.what;
    EXPECT_EQ(N, c.N_after) << c.what;
  }
}

TEST(CompressorMapLookup, BracketsAndFallsBackAsTheGridAllows) {
  const MapGrid g = read_fixture(three_lines);
  check_lookups(
      g, {
             // Both corners of the lower line present, upper line present: bilinear.
             {"full cell", 150, 1.4, 0.6708333333333334, 150},
             {"full cell on the upper line", 200, 1.4, 0.8666666666666667, 200},
             // Lower line present at X(j0), upper line missing there.
             {"diagonal cell", 150, 1.2, 0.7 + 0.2 * 0.5, 150},
             {"upper corner D missing gives A", 250, 1.55, 0.9 - 0.2 / 3, 250},
             // The bottom line gives i = 1; line 0 is missing, so line 1 serves.
             {"N at the bottom line", 100, 1.4, 0.475, 100},
             {"N below the bottom line is raised", 50, 1.4, 0.475, 100},
             {"N above the top line is lowered", 400, 2.4, 1.1, 300},
             {"lower line missing: moves up to line 3", 150, 2.1, 1.15, 300},
             // j is the first of the two equal ratios, X(j0) = 1.6 below it.
             {"equal ratios, Pi on them", 200, 2.0, 0.5, 200},
             {"equal ratios, Pi just above", 300, 2.0 + 1e-12, 1.1 + 1e-12 * 0.5, 300},
             {"Pi at the last axis point", 300, 2.6, 1.0, 300},
         });
}

// Ascending speed lines are bracketed by bisection; it must pick the line
// the scan picks, at, between, below and above the lines, for equal speeds
// and NaN. Speeds out of order keep the scan.
TEST(CompressorMapLookup, BisectedSpeedBracketMatchesTheScan) {
  const char* const repeated_speed =
      "4\n100 2\n1.1 0.7\n2.0 0.5\n200 2\n1.1 0.8\n2.0 0.6\n200 2\n1.2 0.9\n2.2 0.7\n300 2\n1.1 1.0\n2.4 0.8\n";
  for (const char* text : {three_lines, repeated_speed}) {
    const MapGrid bisected = read_fixture(text);
    ASSERT_TRUE(bisected.speeds_ascending);
    MapGrid scanned = bisected;
    scanned.speeds_ascending = false;
    for (double N : {-1.0, 0.0, 50.0, 100.0, 100.5, 150.0, 199.999, 200.0, 250.0, 300.0, 300.001, 1e9, std::nan("")}) {
      for (double Pi : {1.0, 1.1, 1.35, 1.6, 2.0, 2.1, 2.2}) {
        double N_bisected = N, N_scanned = N;
        const double a = maplookup(bisected, N_bisected, Pi), b = maplookup(scanned, N_scanned, Pi);
        EXPECT_EQ(std::isnan(a) ? 0 : a, std::isnan(b) ? 0 : b) << "N=" << N << " Pi=" << Pi;
        EXPECT_EQ(std::isnan(a), std::isnan(b)) << "N=" << N << " Pi=" << Pi;
        EXPECT_TRUE(N_bisected == N_scanned || (std::isnan(N_bisected) && std::isnan(N_scanned)));
      }
    }
  }
  EXPECT_FALSE(read_fixture("2\n200 2\n1.1 0.8\n2.0 0.6\n100 2\n1.1 0.7\n2.0 0.5\n").speeds_ascending);
}

TEST(CompressorMapLookup, AtOrBelowTheFirstAxisPointUsesTheFirstRatio) {
  const MapGrid g = read_fixture(three_lines);
  // At N = 150 the cell above X(1) = 1.1 has A = 0.7, D = 0.9, C missing:
  // the diagonal rule at Pi = X(1).
  const double at_first = 0.7 + 0.2 * 50 / std::sqrt(0.2 * 0.2 + 100.0 * 100.0);
  check_lookups(g, {
                       {"Pi = X(1), N on line 1", 100, 1.1, 0.7, 100},
                       {"Pi = X(1)", 150, 1.1, at_first, 150},
                       {"Pi below X(1)", 150, 1.0, at_first, 150},
                       {"Pi far below X(1)", 150, -3.0, at_first, 150},
                       {"Pi below X(1), N below the map", 20, 0.5, 0.7, 100},
                   });
  // The value joins the one just above X(1).
  double N = 150;
  EXPECT_NEAR(maplookup(g, N, 1.1 + 1e-9), at_first, 1e-9);
}

TEST(CompressorMapLookup, EqualFirstRatiosGiveAFiniteValue) {
  // Both lines start at 1.2: the cell used at X(1) lies above the last of them.
  const MapGrid g = read_fixture("2\n100 2\n1.2 0.5\n1.6 0.3\n200 2\n1.2 0.9\n1.8 0.6\n");
  double N = 150;
  EXPECT_NEAR(maplookup(g, N, 1.0), 0.7, 1e-15);
  EXPECT_EQ(N, 150);
}

TEST(CompressorMapLookup, DiagonalUsesUnscaledDistances) {
  // Lines 10 and 10.5 rev/s: speed and ratio distances are comparable.
  //   X      1.0   1.2    1.5    1.6
  //   L1     0.5   0.433  0.333  0.3
  //   L2     -     0.9    0.8    -
  const MapGrid g = read_fixture("2\n10 2\n1.0 0.5\n1.6 0.3\n10.5 2\n1.2 0.9\n1.5 0.8\n");
  const double along = std::sqrt(0.2 * 0.2 + 0.1 * 0.1) / std::sqrt(0.2 * 0.2 + 0.5 * 0.5);
  check_lookups(g, {{"diagonal", 10.2, 1.1, 0.5 + 0.4 * along, 10.2}});
}

TEST(CompressorMapLookup, ExactlyZeroIsNeitherPresentNorMissing) {
  //   X      0.9   1.0   1.2   1.3   1.6
  //   L1     -     0.5   0.0   -     0.3
  //   L2     0.9   0.85  0.75  0.7   -
  const MapGrid g = read_fixture("2\n10 3\n1.0 0.5\n1.2 0.0\n1.6 0.3\n10.5 2\n0.9 0.9\n1.3 0.7\n");
  ASSERT_NEAR(map_value(g, 2, 3), 0.75, 1e-15);
  const double along = std::sqrt(0.2 * 0.2 + 0.05 * 0.05) / std::sqrt(0.1 * 0.1 + 0.5 * 0.5);
  check_lookups(g, {
                       // B = 0 is not missing: no diagonal, the value is A.
                       {"zero upper-ratio corner", 10.2, 1.1, 0.5, 10.2},
                       // A = 0 is not missing (no move) and not present (no cell).
                       {"zero lower corner", 10.2, 1.25, 0.7 * along, 10.2},
                       // The search for a line with data passes over the zero.
                       {"search skips a zero", 9, 1.25, 0.725, 10.5},
                   });
}

TEST(CompressorMapLookupDeathTest, StopsAboveTheLargestRatioNamingFileAndRatios) {
  const MapGrid g = read_fixture(three_lines);
  double N = 300;
  EXPECT_EXIT(maplookup(g, N, 2.6000001), testing::ExitedWithCode(2),
              "^pressure ratio 2.6000001 above the largest pressure ratio 2.6 of the compressor map, "
              "file komdat.dat\n$");
  // A map without points has no largest ratio: every lookup stops.
  const MapGrid empty = read_fixture("0   speed lines\n");
  EXPECT_EXIT(maplookup(empty, N, 1.5), testing::ExitedWithCode(2),
              "^pressure ratio 1.5 above the compressor map, which has no points, file komdat.dat\n$");
}

}  // namespace
