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
#include "model/gas.h"
#include "model/heat_release.h"
#include "model/library.h"
#include "model/nox.h"
#include "model/trace.h"

namespace ec::model {

// One cylinder's firing in a driven run: when its injection started, the
// fuel asked for and the fuel injected once the smoke limiter has capped it
// at the air the cylinder trapped at intake valve closing.
struct Firing {
  int cycle = 0;            // the engine cycle in which the injection starts, 1, 2, ...
  int cylinder = 1;         // its number
  double time = 0;          // s from the start of the drive
  double speed_rpm = 0;
  double demanded_mg = 0, injected_mg = 0;
  double trapped_air = 0;   // kg of air in the cylinder at intake valve closing
  double lambda = 0;        // trapped air over the stoichiometric air of the injected fuel
  double injection_start = 0;  // deg
};

// What drives a run through time once it has settled at the drive's start:
// speed and demanded fuel per cylinder and cycle over time from the start of
// the drive, for `duration` seconds. The crank turns at the imposed speed,
// as on a dynamometer; each cylinder takes the fuel demanded at its start of
// injection, at most what keeps lambda at lambda_min_smoke.
struct Drive {
  std::function<double(double)> speed_rpm;
  std::function<double(double)> fuel_mg;
  double duration = 0;  // s
  bool keep_trace = false;  // keep every step of the drive
};

// One integration step of a drive: its time from the drive's start and speed.
struct DriveSample {
  double time = 0, speed_rpm = 0;
  Sample sample;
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
  std::vector<MapLine> measured_flow_lines, measured_efficiency_lines;  // the maps as measured, for plots
  double turbo_speed_limit_rpm = 0;
  long steps = 0;             // integration steps taken
  // A driven run: cycles before the drive started (the settle), the time at
  // each cycle's end (s from the drive's start, negative before it) and the
  // firings of the drive.
  int settle_cycles = 0;
  std::vector<double> cycle_end_time;
  std::vector<Firing> firings;
  double drive_wall_seconds = 0;  // wall time of the drive alone
  std::vector<DriveSample> drive_trace;  // every step of the drive, when the drive keeps them
  bool valid() const { return settled && !cycles.empty() && cycles.back().reasons.empty(); }
};

// Called after each cycle with its figures, for the progress line.
using CycleReport = std::function<void(const CycleFigures&)>;

// What cylinder 1's burnt zone is fed at one step: its gas, its cumulative
// release and the time since the last step; whether the zone was armed
// just before the call and read (nox::finish) just after it.
struct ZoneInput {
  Gas gas;
  double heat1 = 0, dt = 0;
  bool armed = false, finished = false;
};

// Called at every step with the zone's setup and its input, for a host that
// records the NO model's input (a benchmark replays it).
using ZoneRecorder = std::function<void(const nox::ZoneSetup&, const ZoneInput&)>;

// Runs cycles until the settle test, a limit cycle or the cycle limit. The
// library's data files are read from the current working directory. A
// state that diverges (no gas the library can evaluate) throws Error
// naming the cycle and angle; a run that does not settle or settles at an
// invalid point is an outcome, in the result.
RunResult run_engine(const EngineConfig& config, const Library& lib, const CycleReport& report,
                     const ZoneRecorder& record = {});

// Settles at the drive's first speed and fuel as run_engine does, then
// follows the drive cycle by cycle until its end (settled then stays
// true). A run that does not settle first stops there, with no firings.
RunResult run_driven(const EngineConfig& config, const Library& lib, const Drive& drive, const CycleReport& report);

}  // namespace ec::model
