// The start of injection of an operating point: the fixed key, a table over
// speed and fuel mass, or a controller that moves it cycle by cycle until
// CA50 sits on its target within a peak-pressure limit.
#pragma once

#include <string>
#include <vector>

namespace ec::model {

struct EngineConfig;

// Start of injection over speed and fuel mass: soi[i][j] at speeds_rpm[i]
// and fuel_mg[j], both axes strictly rising. Empty: no table.
struct TimingTable {
  std::vector<double> speeds_rpm, fuel_mg;
  std::vector<std::vector<double>> soi;  // deg of the cylinder's cycle
  bool empty() const { return speeds_rpm.empty(); }
};

// Reads `rpm N1 N2 ..; mg M1 M2 ..; S11 S12 ..; S21 S22 ..` (one row of
// starts per speed, one start per fuel mass; `none` for no table). Throws
// Error at the first fault.
TimingTable read_timing_table(const std::string& text);

// The table in the form read_timing_table reads; `none` when empty.
std::string format_timing_table(const TimingTable& t);

// Bilinear in speed and fuel mass between the four surrounding entries,
// held at the edge entries outside the axes.
double table_injection_start(const TimingTable& t, double speed_rpm, double fuel_mg);

// The CA50 controller. Per cycle, with CA50 and the peak pressure of the
// last burn, the start of injection advances by
//   a = min(k (CA50 - CA50_target), k_p (p_aim - p_max)), p_aim = 0.995 p_limit,
// held within +-step_max: CA50 moves to its target unless the peak
// pressure would pass its limit, where it comes to rest with p_max just
// below the limit (the margin keeps the settled peak from straddling it)
// and CA50 later than the target. A start whose burn did not ignite,
// or whose ignition delay reached the heat-release model's cap or shortened
// faster than the crank turns (there, retarding advances the burn),
// becomes a bound: the start moves to
// ignition_margin after it and never again before. A charge too cool at
// an early start is one too cool at every earlier start, so the bound
// only moves later, and CA50 comes to rest later than its target where
// the target needs an earlier start. The start is held within
// [soi_min, soi_max].
struct TimingControl {
  bool active = false;
  double ca50_target = 0;   // deg of the cycle
  double p_limit = 0;       // Pa; 0: no limit
  double soi = 0;           // deg of the cycle, the start the cylinders take next
  double soi_earliest = soi_min;  // the earliest start that ignites properly, as far as seen
  bool pressure_limited = false;  // the last update was held back by the peak-pressure limit
  bool ignition_limited = false;  // the start sits on its earliest bound
  static constexpr double ignition_margin = 0.5;   // deg
  static constexpr double gain = 0.8;              // deg of start per deg of CA50
  static constexpr double pressure_gain = 0.15e-5; // deg of start per Pa of peak pressure: stable to 13 bar/deg
  static constexpr double step_max = 4;            // deg per cycle
  static constexpr double pressure_margin = 0.005; // share of the limit the controller stays below
  static constexpr double soi_min = 300, soi_max = 400;
};

// What the controller reads of one burn.
struct BurnOutcome {
  double ca50 = 0;       // deg of the cycle
  double p_max = 0;      // Pa
  bool ignited = true;   // the heat release started
  bool delay_unsound = false;  // its delay reached the cap or shortened faster than the crank turns
};

void update_timing(TimingControl& t, const BurnOutcome& b);

// The start of injection of the first cycle: the table's at the operating
// point when there is one, otherwise injection_start.
double first_injection_start(const EngineConfig& c);

// The controller of a description: active with a CA50 target, starting
// from first_injection_start.
TimingControl timing_control(const EngineConfig& c);

}  // namespace ec::model
