// Engines of more cylinders than one loaded library holds heat-release
// records for: a six-cylinder engine on two instances of the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "model/config.h"
#include "model/engine.h"
#include "model/library.h"
#include "model/run_directory.h"
#include "model/start_state.h"
#include "support/error_of.h"
#include "support/library.h"

namespace {

namespace fs = std::filesystem;
using namespace ec::model;

fs::path default_engine() { return fs::path(ENGINECYCLE_SOURCE_DIR) / "engines" / "default"; }

EntryLookup lookup_of(const ectest::Library& lib) {
  return [&lib](std::string_view name) { return lib.find(std::string(name)); };
}

EngineConfig six_cylinders() {
  EngineConfig c;
  c.cylinders = 6;
  c.firing_order = {1, 5, 3, 6, 2, 4};
  c.max_cycles = 40;
  return c;
}

struct SixRun {
  RunResult run;
  int instances = 0;
};

// Runs `c` in a run directory of the default engine's data files, on a
// fresh library and the further instances `load` gives.
SixRun run_on_instances(const EngineConfig& c, const InstanceLoader& load, const ectest::Library& primary) {
  Library lib = resolve_library(lookup_of(primary));
  const fs::path before = fs::current_path();
  SixRun r;
  {
    const std::unique_ptr<RunDirectory> dir = enter_run_directory(default_engine());
    add_instances(lib, instances_needed(c.cylinders, true), load);
    r.instances = lib.instances();
    r.run = run_engine(c, lib, {});
    fs::current_path(before);
  }
  return r;
}

// Largest relative distance of the values from their mean.
double spread(const std::vector<double>& v) {
  double mean = 0;
  for (double x : v) mean += x / static_cast<double>(v.size());
  double worst = 0;
  for (double x : v) worst = std::max(worst, std::abs(x - mean) / std::abs(mean));
  return worst;
}

// A record of kvo_rohr read without changing it: at 5 deg, before the start
// of injection and below the re-arming window, the entry reports the phase
// and the start of combustion it holds.
struct Record {
  double phase = 0, soc = 0;
  bool used() const { return soc != 0; }  // zero from the load until a start of combustion
};
Record record_of(const ectest::Library& lib, int record) {
  const std::vector<double> o = lib.call("kvo_rohr", {double(record), 0, 0, 348, 5});
  return {o[ec::catalogue::output_index("kvo_rohr", "phase")], o[ec::catalogue::output_index("kvo_rohr", "theta_soc")]};
}

// Every cylinder burns its fuel and does the same work and the books close.
// Cylinders 1 to 4 hold records 1 to 4 of the first instance, 5 and 6 the
// records 1 and 2 of the second, whose records 3 and 4 stay as loaded: were
// the second instance the first one again, cylinders 5 and 6 would share
// the records of 1 and 2, and records 3 and 4 of "the second" would be
// cylinder 3's and 4's. Identical cylinders at steady state burn alike even
// on shared records, so the records themselves show whether they mixed.
TEST(Cylinders, SixCylindersRunOnTwoInstancesWithTheirOwnHeatReleaseRecords) {
  const ectest::Library primary = ectest::fresh_library();
  std::vector<std::unique_ptr<ectest::Library>> further;
  const InstanceLoader own = [&further](int, std::string&) {
    further.push_back(std::make_unique<ectest::Library>(ectest::fresh_library()));
    return lookup_of(*further.back());
  };
  const SixRun six = run_on_instances(six_cylinders(), own, primary);
  EXPECT_EQ(six.instances, 2);
  ASSERT_TRUE(six.run.valid());
  const CycleFigures& f = six.run.cycles.back();
  ASSERT_EQ(f.heat_cyl.size(), 6u);
  ASSERT_EQ(f.imep_cyl.size(), 6u);
  const double per_cylinder = f.books.fuel_energy / 6;
  for (std::size_t j = 0; j < 6; ++j) {
    EXPECT_GT(f.heat_cyl[j], 0.99 * per_cylinder) << "cylinder " << j + 1 << " burns its fuel";
  }
  EXPECT_LT(spread(f.imep_cyl), 0.01);
  EXPECT_LT(spread(f.heat_cyl), 0.01);
  EXPECT_LT(std::abs(f.mass_balance), 0.005);
  EXPECT_LT(std::abs(f.energy_balance), 0.01);
  ASSERT_EQ(further.size(), 1u);
  for (int record = 1; record <= 4; ++record) {
    EXPECT_TRUE(record_of(primary, record).used()) << "first instance, record " << record;
  }
  for (int record = 1; record <= 2; ++record) {
    const Record r = record_of(*further[0], record);
    EXPECT_TRUE(r.used()) << "second instance, record " << record;
    EXPECT_NEAR(r.soc, record_of(primary, record).soc, 1.0) << "cylinder " << record + 4 << " as cylinder " << record;
  }
  for (int record = 3; record <= 4; ++record) {
    const Record r = record_of(*further[0], record);
    EXPECT_FALSE(r.used()) << "second instance, record " << record << " belongs to no cylinder";
    EXPECT_EQ(r.phase, 0);
  }

}

// Two exhaust manifolds take the cylinders alternately in firing order.
// Each manifold's pressure is up after the exhaust valves of its own
// cylinders open (blowdown), not after the other group's; the books close
// and the cylinders still agree.
TEST(Cylinders, TwoExhaustManifoldsTakeTheCylindersAlternatelyInFiringOrder) {
  struct Grouping {
    int cylinders;
    std::vector<int> order;
    std::vector<int> first, second;  // cylinder numbers of each manifold
  };
  const std::vector<Grouping> groupings = {
      {6, {1, 5, 3, 6, 2, 4}, {1, 3, 2}, {5, 6, 4}},
      {4, {1, 3, 4, 2}, {1, 4}, {3, 2}},
      {2, {1, 2}, {1}, {2}},
  };
  for (const Grouping& g : groupings) {
    EngineConfig c;
    c.cylinders = g.cylinders;
    c.firing_order = g.order;
    c.exhaust_manifolds = 2;
    std::vector<int> first, second;
    for (const Cylinder& cyl : cylinders(c)) (cyl.manifold == 0 ? first : second).push_back(cyl.number);
    EXPECT_EQ(first, g.first) << g.cylinders << " cylinders";
    EXPECT_EQ(second, g.second) << g.cylinders << " cylinders";
  }

  EngineConfig c = six_cylinders();
  c.exhaust_manifolds = 2;
  const ectest::Library primary = ectest::fresh_library();
  std::vector<std::unique_ptr<ectest::Library>> further;
  const InstanceLoader own = [&further](int, std::string&) {
    further.push_back(std::make_unique<ectest::Library>(ectest::fresh_library()));
    return lookup_of(*further.back());
  };
  const SixRun two = run_on_instances(c, own, primary);
  ASSERT_TRUE(two.run.valid());
  const CycleFigures& f = two.run.cycles.back();
  EXPECT_LT(std::abs(f.mass_balance), 0.005);
  EXPECT_LT(std::abs(f.energy_balance), 0.01);
  EXPECT_LT(spread(f.imep_cyl), 0.01);

  // The engine angle (cylinder 1's, the trace's) at which each cylinder's
  // exhaust valve opens is its own angle of opening plus its offset. The
  // blowdown pulse of a manifold peaks within 60 deg after one of its own
  // group's openings; in the 60 deg after the other group's it is low.
  const std::vector<Cylinder> cyls = cylinders(c);
  double opening = 0;
  for (const Sample& x : two.run.trace) {
    if (x.cylinder1().area_ex > 0 && opening == 0 && x.angle > 360) opening = x.angle;
  }
  ASSERT_GT(opening, 400);
  const auto peak_after = [&](bool second_manifold, int group) {
    double peak = 0;
    for (const Sample& x : two.run.trace) {
      for (const Cylinder& cyl : cyls) {
        const double since = std::fmod(x.angle - (opening + cyl.offset) + 1440, 720);
        if (cyl.manifold == group && since < 60) peak = std::max(peak, second_manifold ? x.p_exhaust2 : x.p_exhaust);
      }
    }
    return peak;
  };
  EXPECT_GT(peak_after(false, 0), 1.05 * peak_after(false, 1)) << "the first manifold's pulses";
  EXPECT_GT(peak_after(true, 1), 1.05 * peak_after(true, 0)) << "the second manifold's pulses";
}

// More than four cylinders on one instance do not run; a loader that fails
// is named in the error.
TEST(Cylinders, MissingInstancesAreRefused) {
  const ectest::Library primary = ectest::fresh_library();
  Library lib = resolve_library(lookup_of(primary));
  EXPECT_EQ(lib.instances(), 1);
  EXPECT_EQ(instances_needed(12, true), 3);
  EXPECT_EQ(instances_needed(5, true), 2);
  EXPECT_EQ(instances_needed(4, true), 1);
  EXPECT_EQ(instances_needed(12, false), 1);
  const std::string r = ec::test::error_of([&] { run_engine(six_cylinders(), lib, {}); });
  EXPECT_NE(r.find("6 cylinders need 2 instances"), std::string::npos) << r;
  const std::string e = ec::test::error_of([&] {
    add_instances(lib, 2, [](int, std::string& why) {
      why = "no copy";
      return EntryLookup{};
    });
  });
  EXPECT_NE(e.find("instance 2 for cylinders 5 and up: no copy"), std::string::npos) << e;
  // cylinder number to instance and record
  const std::vector<std::array<int, 3>> slots = {{1, 0, 1}, {4, 0, 4}, {5, 1, 1}, {8, 1, 4}, {9, 2, 1}, {12, 2, 4}};
  for (const auto& [number, instance, record] : slots) {
    EXPECT_EQ(heat_release_slot(number).instance, instance) << number;
    EXPECT_EQ(heat_release_slot(number).record, record) << number;
  }
}

}  // namespace
