// Preparation of a measured compressor map for the library's lookup, on a
// small hand-made map, and the prepared files as the library reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "model/compressor_map.h"
#include "model/error.h"
#include "model/map_preparation.h"
#include "support/library.h"
#include "support/tempdir.h"

namespace {

using namespace ec::model;

// Two measured lines of three points each, choke first as a test stand
// lists them, the faster one flat near surge; the efficiency map on the
// same points.
const std::vector<MapLine> flow = {
    {500, {{1.20, 0.080}, {1.30, 0.060}, {1.34, 0.040}}},
    {800, {{1.50, 0.140}, {1.895, 0.110}, {1.90, 0.070}}},
};
const std::vector<MapLine> efficiency = {
    {500, {{1.20, 0.60}, {1.30, 0.70}, {1.34, 0.65}}},
    {800, {{1.50, 0.62}, {1.895, 0.74}, {1.90, 0.68}}},
};

double head(double ratio) { return std::pow(ratio, 0.4 / 1.4) - 1; }

std::vector<const PreparedLine*> of_kind(const PreparedMaps& p, LineKind kind) {
  std::vector<const PreparedLine*> lines;
  for (const PreparedLine& l : p.lines) {
    if (l.kind == kind) lines.push_back(&l);
  }
  return lines;
}

TEST(MapPreparation, KeepsEveryMeasuredPointAndExtendsEveryLineOverTheWholeAxis) {
  const PreparedMaps p = prepare_maps(flow, efficiency);
  std::size_t points = 0;
  for (std::size_t k = 0; k < p.lines.size(); ++k) {
    const PreparedLine& l = p.lines[k];
    points += l.ratio.size();
    if (k > 0) {
      EXPECT_GT(l.speed, p.lines[k - 1].speed);
    }
    // From a ratio of 1 at the choke flow to the common top at a small flow,
    // the ratio rising and the flow falling.
    EXPECT_EQ(l.ratio.front(), 1.0);
    EXPECT_EQ(l.flow[0], l.flow[1]) << "constant flow past choke";
    EXPECT_EQ(l.ratio.back(), p.ratio_top);
    EXPECT_LT(l.flow.back(), 0.05 * l.surge_flow);
    EXPECT_GT(l.flow.back(), 0);
    for (std::size_t j = 1; j < l.ratio.size(); ++j) {
      EXPECT_GT(l.ratio[j], l.ratio[j - 1]) << l.speed;
      EXPECT_LE(l.flow[j], l.flow[j - 1]) << l.speed;
    }
  }
  EXPECT_LE(p.lines.size(), map_line_capacity);
  EXPECT_LE(points, map_point_capacity);

  // Past surge a line goes on with the relative head slope of its last
  // segment, psi = psi_s (1 + a (1 - Q / Q_s)), at least a = 0.05: the
  // slower line with its own slope, the flat faster one with the least.
  const auto slope = [](const PreparedLine& l, std::size_t s) {
    const double psi_s = head(l.surge_ratio);
    return (psi_s - head(l.ratio[s - 1])) / (psi_s * (l.flow[s - 1] / l.surge_flow - 1));
  };
  for (const PreparedLine& l : p.lines) {
    const std::size_t s = static_cast<std::size_t>(std::find(l.ratio.begin(), l.ratio.end(), l.surge_ratio) - l.ratio.begin());
    ASSERT_LT(s + 2, l.ratio.size());
    const double psi_s = head(l.surge_ratio);
    const double a = std::max(0.05, slope(l, s));
    if (l.kind == LineKind::measured) {
      EXPECT_EQ(a > 0.05, l.speed == 500) << l.speed;
    }
    for (std::size_t j = s + 1; j + 1 < l.ratio.size(); ++j) {
      EXPECT_NEAR(head(l.ratio[j]), psi_s * (1 + a * (1 - l.flow[j] / l.surge_flow)), 1e-12) << l.speed;
    }
  }

  // The measured lines hold every measured point unchanged, with its
  // efficiency, and their surge end is the measured one.
  const auto measured = of_kind(p, LineKind::measured);
  ASSERT_EQ(measured.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const PreparedLine& l = *measured[k];
    EXPECT_EQ(l.speed, flow[k].speed);
    for (std::size_t j = 0; j < 3; ++j) {
      const auto at = std::find(l.ratio.begin(), l.ratio.end(), flow[k].points[j].first);
      ASSERT_NE(at, l.ratio.end());
      const std::size_t n = static_cast<std::size_t>(at - l.ratio.begin());
      EXPECT_EQ(l.flow[n], flow[k].points[j].second);
      EXPECT_EQ(l.efficiency[n], efficiency[k].points[j].second);
    }
    EXPECT_EQ(l.surge_ratio, flow[k].points[2].first);
    EXPECT_EQ(l.surge_flow, flow[k].points[2].second);
  }

  // Below the slowest line, by similarity: flow ~ N, head ~ N^2, the same
  // efficiency at the same point of the line.
  const auto similar = of_kind(p, LineKind::similarity);
  ASSERT_FALSE(similar.empty());
  EXPECT_LT(similar.front()->speed, 0.1 * 500);
  for (const PreparedLine* l : similar) {
    EXPECT_LT(l->speed, 500);
    const double s = l->speed / 500;
    EXPECT_DOUBLE_EQ(l->surge_flow, s * 0.040);
    EXPECT_NEAR(head(l->surge_ratio), s * s * head(1.34), 1e-12);
    const auto at = std::find(l->flow.begin(), l->flow.end(), s * 0.060);
    ASSERT_NE(at, l->flow.end()) << "the middle point of the slowest line, scaled";
    const std::size_t n = static_cast<std::size_t>(at - l->flow.begin());
    EXPECT_NEAR(head(l->ratio[n]), s * s * head(1.30), 1e-12);
    EXPECT_EQ(l->efficiency[n], 0.70);
  }

  // Between the measured lines, interpolated lines whose surge ends lie
  // between theirs, on the straight line of flow over speed.
  const auto inserted = of_kind(p, LineKind::interpolated);
  const auto between = std::count_if(inserted.begin(), inserted.end(),
                                     [](const PreparedLine* l) { return l->speed > 500 && l->speed < 800; });
  EXPECT_GE(between, 3);
  for (const PreparedLine* l : inserted) {
    if (l->speed <= 500) continue;
    const double t = (l->speed - 500) / 300;
    EXPECT_NEAR(l->surge_flow, l->speed * ((1 - t) * 0.040 / 500 + t * 0.070 / 800), 1e-15);
    EXPECT_GT(l->surge_ratio, 1.34);
    EXPECT_LT(l->surge_ratio, 1.90);
  }
}

TEST(MapPreparation, RefusesWhatIsNotAMapOfSpeedLines) {
  auto rising = flow;
  rising[1].points[1].second = 0.15;  // the flow rises with the ratio
  auto unordered = flow;
  std::swap(unordered[0], unordered[1]);
  auto other_speeds = efficiency;
  other_speeds[1].speed = 810;
  std::vector<MapLine> too_many;
  for (int k = 0; k < 60; ++k) too_many.push_back({500.0 + k, flow[0].points});
  struct Case {
    const char* what;
    std::vector<MapLine> flow, efficiency;
  };
  const Case cases[] = {
      {"flow rising with the ratio", rising, efficiency},
      {"lines not in ascending speed", unordered, unordered},
      {"efficiency lines at other speeds", flow, other_speeds},
      {"efficiency map with fewer lines", flow, {efficiency[0]}},
      {"more lines than the grid holds once prepared", too_many, too_many},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(prepare_maps(c.flow, c.efficiency), Error) << c.what;
  }
}

// The prepared files as kvo_comres reads them: between the slowest
// prepared line and the fastest, at every pressure ratio up to the top,
// the lookup stays on its lines (no default flow); on a measured line it
// gives the measured flow; the surge test is true exactly past the
// measured surge end.
TEST(MapPreparation, TheLibraryFollowsThePreparedLinesWithoutItsDefaultFlow) {
  const PreparedMaps p = prepare_maps(flow, efficiency);
  const ectest::TempDir dir;
  dir.write("komdat.dat", prepared_map_text(p, false));
  dir.write("etadat.dat", prepared_map_text(p, true));
  const CompressorMap map = prepared_flow_map(p);
  const ectest::Library lib = ectest::fresh_library();
  constexpr std::size_t out_Q = ec::catalogue::output_index("kvo_comres", "Q");
  constexpr double two_pi = 2 * 3.1415927410125732;
  const auto lookup = [&](double speed, double ratio) {
    return lib.call("kvo_comres", {1e5, ratio * 1e5, 0, 0, 298, 0, speed * two_pi, 0, 0.0345})[out_Q];
  };
  const double default_flow = static_cast<double>(0.1f);
  const double slowest = p.lines.front().speed, fastest = p.lines.back().speed;
  int surged = 0;
  for (int a = 1; a <= 40; ++a) {
    const double speed = slowest + (fastest - slowest) * a / 40;
    for (int b = 1; b <= 60; ++b) {
      const double ratio = 1 + (p.ratio_top - 1) * b / 60;
      const double q = lookup(speed, ratio);
      EXPECT_NE(q, default_flow) << speed << " " << ratio;
      EXPECT_GT(q, 0) << speed << " " << ratio;
      EXPECT_FALSE(map_position(map, speed, ratio).off_line) << speed << " " << ratio;
      surged += in_surge(map_position(map, speed, ratio), q);
    }
  }
  EXPECT_GT(surged, 0);
  for (std::size_t k = 0; k < flow.size(); ++k) {
    const double speed = flow[k].speed;
    for (const auto& [ratio, q] : flow[k].points) EXPECT_NEAR(lookup(speed, ratio), q, 1e-9 * q) << speed;
    const double surge = flow[k].points.back().first;
    const MapPosition at = map_position(map, speed, surge);
    EXPECT_FALSE(in_surge(at, lookup(speed, surge * (1 - 1e-4)))) << speed;
    EXPECT_TRUE(in_surge(at, lookup(speed, surge * (1 + 1e-4)))) << speed;
  }
}

}  // namespace
