// The recorder of cylinder 1's burnt-zone input that run_engine takes: what
// it hands over, replayed through the NO model, gives the run's NO.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "model/config.h"
#include "model/engine.h"
#include "model/library.h"
#include "model/nox.h"
#include "model/run_directory.h"
#include "support/library.h"

namespace {

namespace fs = std::filesystem;
using namespace ec::model;

// The working directory, restored when the test ends.
struct KeepWorkingDirectory {
  fs::path saved = fs::current_path();
  ~KeepWorkingDirectory() { fs::current_path(saved); }
};

TEST(ZoneRecorder, ReplayOfEachRecordedCycleGivesTheRunsNoBitForBit) {
  const ectest::Library lib_file = ectest::fresh_library();
  const Library lib = resolve_library([&](std::string_view name) { return lib_file.find(std::string(name)); });
  const KeepWorkingDirectory keep;
  const auto run_dir = enter_run_directory(fs::path(ENGINECYCLE_SOURCE_DIR) / "engines" / "default");

  nox::ZoneSetup setup;
  std::vector<ZoneInput> steps;
  const RunResult r = run_engine(EngineConfig{}, lib, {}, [&](const nox::ZoneSetup& k, const ZoneInput& in) {
    setup = k;
    steps.push_back(in);
  });
  ASSERT_TRUE(r.valid());
  ASSERT_EQ(long(steps.size()), r.steps + 1);  // every step and the run's last state

  // Each burn, from its arming to the next, replayed on its own; `afresh`:
  // every step's flame temperature started anew instead of from the last's.
  int armed = 0;
  const auto replay = [&](bool afresh) {
    std::vector<double> burns;
    nox::BurntZone zone;
    armed = 0;
    for (const ZoneInput& in : steps) {
      if (in.armed) {
        EXPECT_FALSE(zone.armed) << "armed again before it was read";
        zone = nox::armed_zone(in.heat1);
        ++armed;
      }
      if (afresh) zone.T_flame = 0;
      nox::follow(zone, setup, in.gas, in.heat1, in.dt);
      if (in.finished) {
        EXPECT_TRUE(zone.armed);
        burns.push_back(nox::finish(zone, setup, in.gas).ppm_wet);
        zone = {};
      }
    }
    return burns;
  };
  const std::vector<double> replayed = replay(false);
  EXPECT_GE(armed, int(r.cycles.size()) - 1);
  ASSERT_GE(replayed.size(), 2u);
  // Every burn read is one a cycle reported, the last cycle's the last one.
  std::vector<double> reported;
  for (const CycleFigures& f : r.cycles) reported.push_back(f.nox_ppm_wet);
  for (double ppm : replayed) {
    EXPECT_NE(std::find(reported.begin(), reported.end(), ppm), reported.end()) << ppm;
  }
  EXPECT_EQ(replayed.back(), r.cycles.back().nox_ppm_wet);
  EXPECT_GT(replayed.back(), 0);

  // Each burning step's flame temperature starts from the last step's. Started
  // afresh at every step instead, from the frozen products' temperature, the
  // iteration reaches the same root: every burn's NO within 1e-5.
  const std::vector<double> fresh = replay(true);
  ASSERT_EQ(fresh.size(), replayed.size());
  for (std::size_t i = 0; i < fresh.size(); ++i) EXPECT_NEAR(fresh[i], replayed[i], 1e-5 * replayed[i]) << "burn " << i;
}

}  // namespace
