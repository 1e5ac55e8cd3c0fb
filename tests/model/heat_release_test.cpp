// The model's heat release leaves out kvo_rohr's calls while a cylinder
// waits for its start of injection: its answers must be the entry's own at
// every angle, through ignition, a cycle without ignition and the re-arming.
#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "model/config.h"
#include "model/heat_release.h"
#include "support/library.h"

namespace {

using namespace ec::model;

ectest::EntryFn real_rohr = nullptr;
int rohr_calls = 0;
int counted_rohr(const double* in, void* unused, double* out) {
  ++rohr_calls;
  return real_rohr(in, unused, out);
}

TEST(HeatRelease, CallsLeftOutWhileWaitingGiveTheEntrysAnswersAtEveryAngle) {
  const ectest::Library fresh = ectest::fresh_library();  // its cylinder records start at phase 0
  real_rohr = fresh.entry("kvo_rohr");
  Library lib;
  lib.kvo_rohr.fn = counted_rohr;
  EngineConfig c;
  c.combustion = Combustion::rohr;
  const HeatReleaseCall call{&lib, &c, combustion_setup(c), 2 * std::numbers::pi * 1800 / 60, 1700};
  const double soi = 346;
  const auto entry = [&](int cylinder, double th, double p, double T) {
    std::vector<double> in(17, 0.0);
    in[0] = cylinder, in[3] = soi, in[4] = th, in[5] = p, in[6] = T, in[11] = call.omega, in[12] = call.Q;
    in[13] = 1, in[14] = c.rohr_shape, in[15] = call.setup.rohr_c, in[16] = call.setup.rohr_d;
    return fresh.call("kvo_rohr", in);
  };
  // Both cylinders' records left in the ignition delay by an earlier run:
  // the model knows nothing of them until its first call.
  for (int cylinder : {1, 2}) ASSERT_EQ(entry(cylinder, soi, 8e6, 900)[2], phase_delay);
  HeatReleaseState state;
  // Cylinder 1 through the model, cylinder 2 straight through the entry at
  // every angle; the same charge. The second cycle's charge is too cold to
  // ignite at the start of injection: no burn, finished, re-armed after 10.
  int angles = 0, ignitions = 0;
  for (int cycle = 0; cycle < 3; ++cycle) {
    if (cycle == 1) rohr_calls = angles = 0;  // from the first re-arming on
    for (double th = 0; th < 720; th += 0.5, ++angles) {
      const bool compressed = th > 300 && th < 450 && cycle != 1;
      const double p = compressed ? 8e6 : 2e5, T = compressed ? 900 : 400;
      const Release r = release_rate(call, state, 1, soi, th, p, T);
      const std::vector<double> o = entry(2, th, p, T);
      ASSERT_EQ(r.rate, o[0]) << "cycle " << cycle << " at " << th;
      ASSERT_EQ(r.phase, static_cast<int>(o[2])) << "cycle " << cycle << " at " << th;
      ASSERT_EQ(r.soc, o[3]) << "cycle " << cycle << " at " << th;
      if (th == soi && r.phase == phase_delay) ++ignitions;
    }
  }
  EXPECT_EQ(ignitions, 2);  // the first and the last cycle
  // Waiting from the re-arming (past 10 deg) to the start: about 335 of 720 deg left out.
  EXPECT_LT(rohr_calls, angles * 0.6);
  EXPECT_GT(rohr_calls, angles * 0.4);
}

}  // namespace
