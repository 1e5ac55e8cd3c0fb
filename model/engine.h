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
#include "model/trace.h"

namespace ec::model {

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
