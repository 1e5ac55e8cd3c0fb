// The map module on its own: the searches on made-up run records (which
// fuel masses keep the limits is given outright, so that the cases can
// be as uneven as a real engine may be), and the plan file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "map/batch.h"
#include "error.h"
#include "map/search.h"
#include "support/tempdir.h"

namespace {

using namespace ec::map;

// A settled run at `fuel`: valid with lambda 2 where `keeps` says so, else
// invalid for a reason that names the mass.
RunRecord made_up_run(double fuel, bool keeps) {
  RunRecord r;
  r.outcome = keeps ? Outcome::valid : Outcome::invalid;
  r.exit_status = keeps ? 0 : 3;
  if (!keeps) r.reasons = {"made-up fault at " + std::to_string(static_cast<int>(fuel))};
  r.summary = Summary{{{"lambda", "2"}, {"bmep_bar", "10"}}, r.reasons};
  return r;
}

Search row_of(Kind kind, double speed_rpm, double load_percent = NAN) {
  Search s;
  s.kind = kind;
  s.speed_rpm = speed_rpm;
  s.load_percent = load_percent;
  return s;
}

// The search run to its end; every batch answered in the order asked.
Search run_out(Search s, const SearchSettings& settings, const std::function<bool(double)>& keeps) {
  for (int batches = 0; batches < 1000; ++batches) {
    const std::vector<double> next = next_fuels(s, settings);
    if (next.empty()) return s;
    for (const double fuel : next) s.probes.push_back({fuel, made_up_run(fuel, keeps(fuel))});
  }
  ADD_FAILURE() << "the search does not end";
  return s;
}

struct FullLoadCase {
  const char* what;
  std::function<bool(double)> keeps;
  double full_load_mg;  // NaN: no full load
};

TEST(MapSearch, FullLoadIsTheLargestMassThatKeepsTheLimitsBelowTheCoarseStepsThatBreakThem) {
  const std::vector<FullLoadCase> cases = {
      {"validity falling with fuel", [](double f) { return f <= 87; }, 87},
      // A bisection from a mass below the band would stop at 97.
      {"an invalid band below full load", [](double f) { return f <= 97 || (f >= 106 && f <= 116); }, 116},
      // Bands of three valid and three invalid masses, as the default engine
      // shows at 1800 rpm: the last band lies between two coarse steps.
      {"bands narrower than a coarse step", [](double f) { return f <= 116 && static_cast<int>(f) % 6 < 3; }, 116},
      {"invalid at low load too", [](double f) { return f >= 25 && f <= 63; }, 63},
      {"one coarse step keeps the limits", [](double f) { return f >= 28 && f <= 34; }, 34},
      // Three coarse steps that break a limit end the scan: documented.
      {"a band wider than three coarse steps", [](double f) { return f <= 50 || (f >= 95 && f <= 120); }, 50},
      {"no mass keeps the limits", [](double) { return false; }, NAN},
  };
  for (const FullLoadCase& c : cases) {
    for (const int batch : {1, 4, 7}) {
      SCOPED_TRACE(std::string(c.what) + ", batches of " + std::to_string(batch));
      SearchSettings settings;
      settings.fuel_scan_batch = batch;
      const Search s = run_out(row_of(Kind::full_load, 1800), settings, c.keeps);
      const Answer a = answer(s, settings);
      if (std::isnan(c.full_load_mg)) {
        EXPECT_FALSE(a.valid);
        ASSERT_EQ(a.reasons.size(), 1u);
        EXPECT_EQ(a.reasons[0], "no fuel mass from 10 to 400 mg keeps the limits");
        continue;
      }
      ASSERT_TRUE(a.valid) << (a.reasons.empty() ? "" : a.reasons[0]);
      EXPECT_EQ(s.probes[*a.probe].fuel_mass_mg, c.full_load_mg);
      const int above = static_cast<int>(c.full_load_mg) + 1;
      EXPECT_EQ(a.limiting, "made-up fault at " + std::to_string(above) + " at " + std::to_string(above) + " mg");
    }
  }
}

TEST(MapSearch, FullLoadScanEndsBelowTheSmokeLimitAndAtItsTop) {
  // Nothing valid and lambda under the smoke limit from 30 mg on: three
  // coarse steps below the limit end the scan.
  SearchSettings settings;
  settings.fuel_scan_batch = 1;
  Search smoky = row_of(Kind::full_load, 1000);
  for (std::vector<double> next; !(next = next_fuels(smoky, settings)).empty();) {
    for (const double f : next) {
      RunRecord r = made_up_run(f, false);
      r.summary->values["lambda"] = f >= 30 ? "1.1" : "3";
      smoky.probes.push_back({f, r});
    }
    ASSERT_LT(smoky.probes.size(), 40u);
  }
  EXPECT_EQ(smoky.probes.back().fuel_mass_mg, 50);
  EXPECT_FALSE(answer(smoky, settings).valid);

  // Every mass up to the top of the scan keeps the limits: no full load found.
  const Answer top = answer(run_out(row_of(Kind::full_load, 1000), settings, [](double) { return true; }), settings);
  EXPECT_FALSE(top.valid);
  EXPECT_EQ(top.limiting, "search ended without a limit");
}

TEST(MapSearch, LoadRowsRunTheirShareOfTheFullLoadMass) {
  SearchSettings settings;
  const auto keeps = [](double f) { return f <= 87; };
  const Search half = run_out(row_of(Kind::load, 1800, 50), settings, keeps);
  const Answer a = answer(half, settings);
  ASSERT_TRUE(a.probe);
  EXPECT_EQ(half.probes[*a.probe].fuel_mass_mg, 43.5);
  EXPECT_TRUE(a.valid);
  // The full-load search comes first, run for run the same as its own row's.
  const Search full = run_out(row_of(Kind::full_load, 1800), settings, keeps);
  ASSERT_EQ(half.probes.size(), full.probes.size() + 1);
  for (std::size_t i = 0; i < full.probes.size(); ++i) EXPECT_EQ(half.probes[i].fuel_mass_mg, full.probes[i].fuel_mass_mg);

  const Search none = run_out(row_of(Kind::load, 1800, 50), settings, [](double) { return false; });
  const Answer b = answer(none, settings);
  EXPECT_FALSE(b.valid);
  EXPECT_FALSE(b.probe);
  ASSERT_EQ(b.reasons.size(), 1u);
  EXPECT_NE(b.reasons[0].find("no full load at this speed"), std::string::npos) << b.reasons[0];
}

TEST(MapPlan, WrittenAndReadBackTheSame) {
  ectest::TempDir dir;
  Plan plan;
  plan.run.program = "/opt/enginecycle/bin/enginecycle";
  plan.run.working_dir = "/work dir/with spaces";
  plan.run.engine_file = std::filesystem::path("/work dir/engine.ini");
  plan.run.sets = {"wall_temperature=460", "firing_order=1 3 4 2"};
  plan.run.library = std::filesystem::path("/lib/libenginecycle.so.0");
  plan.run.timeout_s = 0.1 + 0.2;
  plan.run.key_prefix = "a key\nof several lines\n\twith a tab\narguments\n";
  plan.settings.limits.lambda_min = 1.45;
  plan.settings.fuel_scan_batch = 6;
  plan.columns = {"injection_start", "firing_order"};
  plan.load_column = true;
  plan.rows = {{Kind::fuel, 1800, 80.125, NAN, NAN, {{"injection_start", "346"}, {"firing_order", "1 2 4 3"}}, {}},
               {Kind::load, 2200, NAN, NAN, 100.0 / 3, {}, {}},
               {Kind::bmep, 1000, NAN, 0.1 + 0.7, NAN, {}, {}}};
  plan.units = {{0}, {1, 2}};
  write_plan("plan.txt", plan);
  const Plan back = read_plan("plan.txt");
  EXPECT_EQ(back.run.program, plan.run.program);
  EXPECT_EQ(back.run.working_dir, plan.run.working_dir);
  EXPECT_EQ(back.run.engine_file, plan.run.engine_file);
  EXPECT_EQ(back.run.sets, plan.run.sets);
  EXPECT_EQ(back.run.dir, plan.run.dir);
  EXPECT_EQ(back.run.library, plan.run.library);
  EXPECT_EQ(back.run.timeout_s, plan.run.timeout_s);
  EXPECT_EQ(back.run.key_prefix, plan.run.key_prefix);
  EXPECT_EQ(search_setting_values(back.settings), search_setting_values(plan.settings));
  EXPECT_EQ(back.columns, plan.columns);
  EXPECT_TRUE(back.load_column);
  ASSERT_EQ(back.rows.size(), plan.rows.size());
  for (std::size_t i = 0; i < plan.rows.size(); ++i) {
    const Search &a = back.rows[i], &b = plan.rows[i];
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.speed_rpm, b.speed_rpm);
    // Equal doubles, or both unused (NaN).
    for (const auto& [x, y] : {std::pair{a.fuel_mass_mg, b.fuel_mass_mg}, {a.target_bmep_bar, b.target_bmep_bar},
                               {a.load_percent, b.load_percent}}) {
      EXPECT_TRUE(x == y || (std::isnan(x) && std::isnan(y))) << x << " / " << y;
    }
    EXPECT_EQ(a.settings, b.settings);
  }
  EXPECT_EQ(back.units, plan.units);
  // The run of a row has the same arguments from the plan read back.
  EXPECT_EQ(run_arguments(back.run, back.rows[0], 80.125), run_arguments(plan.run, plan.rows[0], 80.125));

  // A plan cut short is refused, with the file and line.
  std::string text;
  {
    std::ifstream in("plan.txt", std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream("cut.txt", std::ios::binary) << text.substr(0, text.rfind("unit"));
  try {
    read_plan("cut.txt");
    ADD_FAILURE() << "a plan without its end is read";
  } catch (const ec::tool::Error& e) {
    EXPECT_NE(std::string(e.what()).find("cut.txt:"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("cut short"), std::string::npos) << e.what();
  }
}

}  // namespace
