// The engine: cylinders between an intake and an exhaust plenum, a
// compressor with charge-air cooler and a turbine with its bypass on one
// shaft, wired together and integrated over crank angle. Every gas
// property, flow, heat-release rate and cycle figure comes from the
// library's entry points; this code integrates them and keeps the books.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/compressor_map.h"
#include "model/config.h"
#include "model/figures.h"
#include "model/fuel.h"
#include "model/heat_release.h"
#include "model/library.h"

namespace ec::model {

// One crank-angle step of cylinder 1 and the plenums, for the trace.
struct Sample {
  double angle = 0;           // deg of cylinder 1's cycle, 0..720
  double p = 0, T = 0, V = 0;
  double hrr = 0;             // heat release rate, J/deg
  double burnt = 0;           // cumulative burn fraction of this cycle's burn, 0..1
  double area_in = 0, area_ex = 0;  // effective valve areas, m2
  // Flows are those the step from this angle to the next moves (with Heun
  // the mean of its two stages), so that they sum to the cycle's books.
  double mdot_in = 0;         // intake valve flow into the cylinder, kg/s
  double mdot_ex = 0;         // exhaust valve flow out of the cylinder, kg/s
  double p_intake = 0, T_intake = 0, p_exhaust = 0, T_exhaust = 0;
  double turbo_rpm = 0;
  double mdot_compressor = 0, mdot_turbine = 0, mdot_wastegate = 0;  // kg/s
  double compressor_ratio = 0, compressor_speed_corr = 0;
  double compressor_map_flow = 0;  // corrected volume flow the map lookup gave, m3/s
  double wastegate_opening = 0, turbine_area = 0;
};

struct RunResult {
  std::vector<CycleFigures> cycles;
  std::vector<Sample> trace;  // last cycle, sorted by angle
  bool settled = false;
  int limit_cycle_period = 0; // > 0: stopped in a limit cycle of this many cycles
  double wall_seconds = 0;
  FuelFigures fuel;
  CombustionSetup combustion;
  std::optional<CompressorMap> map;
  double turbo_speed_limit_rpm = 0;
  long steps = 0;             // integration steps taken
  std::string error;          // a failure of the run (diverged state)
  bool valid() const { return settled && !cycles.empty() && cycles.back().reasons.empty(); }
};

// Called after each cycle with its figures, for the progress line.
using CycleReport = std::function<void(const CycleFigures&)>;

// Runs cycles until the settle test, a limit cycle or the cycle limit. The
// library's data files are read from the current working directory.
RunResult run_engine(const EngineConfig& config, const Library& lib, const CycleReport& report);

}  // namespace ec::model
