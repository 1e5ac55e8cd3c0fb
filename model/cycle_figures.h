// The figures of a cycle, built at its end from its sums, the library's
// cycle trackers and the state the cycle ends in.
#pragma once

#include "model/config.h"
#include "model/cycle_sums.h"
#include "model/figures.h"
#include "model/fuel.h"
#include "model/gas_path.h"
#include "model/gas.h"
#include "model/geometry.h"
#include "model/library.h"
#include "model/egr.h"
#include "model/nox.h"
#include "model/stepper.h"
#include "model/validity.h"

namespace ec::model {

// What the library's cycle trackers give at an angle: cylinder 1's peaks
// (kvo_pfimax, kvo_tfimax) and, over the last cycle, the piston work
// (kvo_mip) and cylinder 1's trapped air (kvo_NOPC).
struct Trackers {
  double p_max = 0, p_max_angle = 0;
  double T_max = 0, T_max_angle = 0;
  double work = 0, air = 0;  // J, kg
};

// The trackers fed with step number `step` at engine angle theta_engine,
// cylinder 1 at angle theta1 with gas g1.
Trackers track(const Library& lib, long step, double theta_engine, double theta1, const Gas& g1,
               const RunTotals& totals);

// What the run holds constant that the figures need.
struct FigureSetup {
  const EngineConfig* config = nullptr;
  const Library* lib = nullptr;
  GasContext gas_context;
  Geometry geo;
  FuelFigures fuel;
  ValidityLimits limits;
  Props ambient;
  double e_fuel = 0;          // J/kg, as in StepSetup
  double fuel_mass = 0;       // kg per cylinder and cycle
  double crank_deg_per_s = 0;
  nox::ZoneSetup zone;
};

// The cycle's end: what the sums do not hold.
struct CycleEnd {
  int cycle = 0;               // 1, 2, ...
  Trackers trackers;
  Burn burn;                   // cylinder 1's last complete burn
  double mass_change = 0;      // kg, mass held now minus at the cycle's start
  double x_exhaust = 0;        // fuel parameter of the exhaust plenum
  bool controller_saturated = false;
  double injection_start = 0;  // deg, of cylinder 1's last complete burn
  bool timing_pressure_limited = false, timing_ignition_limited = false;
  GasPathLosses losses;        // held over the cycle
  EgrState egr;                // the EGR valve as it was held over the cycle
  nox::Result nox;             // cylinder 1's last burn
};

CycleFigures cycle_figures(const FigureSetup& k, const CycleSums& sums, const CycleEnd& end);

}  // namespace ec::model
