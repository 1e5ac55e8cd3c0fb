// The cycle trackers driven through two synthetic cycles, step by step.
#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "core/types.h"
#include "support/library.h"

using ectest::fresh_library;
using ectest::Library;

namespace {

// 3.14159 and 12.56636 taken at single precision.
const double first_threshold = ec::sp(3.14159f);
const double cycle_step = ec::sp(12.56636f);

struct GrowthStep {
  double angle, cumulative, expected;
};

// Each test drives the trackers of a library copy of its own, from their
// state at load.
void run_growth(const Library& lib, const char* entry, const std::vector<GrowthStep>& steps) {
  for (const GrowthStep& s : steps) {
    EXPECT_EQ(lib.call(entry, {s.angle, s.cumulative})[0], s.expected)
        << entry << " at angle " << s.angle << " cumulative " << s.cumulative;
  }
}

TEST(CycleGrowth, TwoCyclesOfACumulativeQuantity) {
  const double second = 3.2 + cycle_step;  // threshold after the first crossing
  const std::vector<GrowthStep> steps = {
      {0.0, 5, 0},
      {first_threshold, 7, 0},     // the crossing is strict
      {3.2, 10, 10},               // first crossing: growth from 0
      {3.2, 11, 10},               // same angle again: no change
      {9.0, 20, 10},
      {second, 30, 10},            // exactly the threshold: not yet
      // past 3.2 + 12.56636 but short of 3.2 + 4 pi: the step is the single-precision one
      {3.2 + 12.566365, 42, 32},
      {3.2 + 12.566365 + 12.0, 45, 32},
      {29.0, 50, 8},               // a late crossing: the next threshold is 29 + 12.56636
      {41.0, 51, 8},               // short of 41.56636 (steps counted from 3.14159 would cross at 40.84)
      {41.6, 60, 10},
  };
  ASSERT_LT(3.2 + 12.566365, 3.2 + 4 * std::numbers::pi);
  run_growth(fresh_library(), "kvo_NOPC", steps);
}

TEST(CycleGrowth, NopcAndMipKeepSeparateStates) {
  const Library lib = fresh_library();
  run_growth(lib, "kvo_NOPC", {{4.0, 100, 100}, {10.0, 150, 100}});
  // kvo_mip has seen nothing yet: its first crossing reports its own input.
  run_growth(lib, "kvo_mip", {{1.0, 7, 0}, {3.5, 9, 9}, {17.0, 12, 3}});
  run_growth(lib, "kvo_NOPC", {{17.0, 400, 300}});
  run_growth(lib, "kvo_mip", {{17.0, 500, 3}, {30.0, 520, 508}});
}

struct PeakStep {
  double step, angle, signal;
  double peak, peak_angle;  // expected outputs
};

void run_peak(const Library& lib, const char* entry, const std::vector<PeakStep>& steps) {
  for (const PeakStep& s : steps) {
    const std::vector<double> out = lib.call(entry, {s.step, s.angle, s.signal});
    EXPECT_EQ(out[0], s.peak) << entry << " step " << s.step << " angle " << s.angle;
    EXPECT_EQ(out[1], s.peak_angle) << entry << " step " << s.step << " angle " << s.angle;
  }
}

TEST(WindowedPeak, TemperatureOverTwoCycles) {
  run_peak(fresh_library(), "kvo_tfimax", {
      {-1, 360, 900, 1500, 0},     // step not above the initial -1: ignored
      {0, 300, 800, 1500, 0},      // outside the window
      {1, 355, 900, 1500, 0},      // first window opens: publishes the initial values
      {2, 370, 1800, 1500, 0},
      {3, 380, 1800, 1500, 0},     // equal peak keeps the first angle
      {4, 419, 1000, 1500, 0},
      {5, 420, 1000, 1500, 0},     // bound is exclusive: the window ends
      {6, 350, 2500, 1500, 0},     // so is the lower bound
      {7, 500, 600, 1500, 0},
      // second cycle
      {8, 360, 950, 1800, 370},    // opens: the first window's peak and angle
      {9, 390, 2000, 1800, 370},
      {9, 395, 5000, 1800, 370},   // step not rising: ignored
      {8.5, 396, 5000, 1800, 370},
      {10, 400, 700, 1800, 370},   // signal at the threshold ends the window
      {11, 410, 1200, 2000, 390},  // and the next qualifying sample opens a new one
  });
}

TEST(WindowedPeak, PressureOverTwoCyclesWithItsOwnState) {
  const Library lib = fresh_library();
  run_peak(lib, "kvo_pfimax", {
      {1, 360, 2e6, 15e6, 0},
      {2, 399, 6e5, 15e6, 0},      // 399 is inside, 600000 above the threshold
      {3, 372, 9.5e6, 15e6, 0},
      {4, 410, 8e6, 15e6, 0},      // outside 350..400
      {5, 360, 3e6, 9.5e6, 372},   // second cycle
      {6, 375, 1.1e7, 9.5e6, 372},
      {7, 399, 5e5, 9.5e6, 372},   // 500000 is not above the threshold
  });
  // The temperature tracker has seen none of this.
  run_peak(lib, "kvo_tfimax", {{1, 360, 900, 1500, 0}, {2, 500, 900, 1500, 0}, {3, 360, 900, 900, 360}});
  run_peak(lib, "kvo_pfimax", {{8, 360, 2e6, 1.1e7, 375}});
}

TEST(WindowSample, HoldsTheLastSampleOutsideTheWindow) {
  struct Step {
    double angle, signal, expected;
  };
  const Step steps[] = {
      {100, 7, 0},     // before any sample
      {500, 8, 0},     // bounds are exclusive
      {502, 9, 9},
      {505, 10, 9},
      {600, 11, 9},
      {501, 12, 12},   // second cycle
      {504.9, 13, 13},
      {700, 14, 13},
  };
  const Library lib = fresh_library();
  for (const Step& s : steps) {
    EXPECT_EQ(lib.call("kvo_ffmax", {s.angle, s.signal})[0], s.expected) << "angle " << s.angle;
  }
}

}  // namespace
