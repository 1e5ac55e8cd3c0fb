// The integration over crank angle: the state of the gas volumes and the
// turbocharger shaft, its rates from the library's entries, and one step
// of it, first order (Euler) or with Heun's predictor and corrector.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "model/compressor.h"
#include "model/config.h"
#include "model/controller.h"
#include "model/crank_table.h"
#include "model/cylinder.h"
#include "model/egr.h"
#include "model/figures.h"
#include "model/gas.h"
#include "model/heat_release.h"
#include "model/restriction.h"
#include "model/shaft.h"
#include "model/turbine.h"

namespace ec::model {

// The state integrated over crank angle.
struct State {
  Gas im, em;                // intake and exhaust plenums
  int manifolds = 1;         // exhaust manifolds: with 2, em2 is the second
  Gas em2;
  int n = 0;                 // cylinders
  std::array<Gas, max_cylinders> cyl;    // per cylinder, in firing order (the first n)
  double omega = 0;          // turbocharger shaft speed, rad/s
};

double total_mass(const State& s);

// A cylinder's angle at one end of a step, what the crank table gives there,
// and the volume one step further on (for the flow limit and Euler's work).
struct StageAngle {
  double theta = 0;  // deg of the cylinder's cycle
  AngleData here;
  double V_next = 0;
};
using StageAngles = std::array<StageAngle, max_cylinders>;

// A cylinder's heat release rate and valve areas at a state.
struct CylinderFlows {
  double hrr = 0;                   // J/deg
  double area_in = 0, area_ex = 0;  // effective valve areas, m2
};

// A cylinder's valve flows with their burnt fuel and enthalpy, and each
// one's flow without its step's limit.
struct ValveFlows {
  Flow in, ex;  // into the cylinder through the intake valve, out through the exhaust valve
  FlowLimit in_limit, ex_limit;
};

// The rates of change of a state, and what the step records of it.
struct Derivative {
  Rates im, em, em2;
  std::array<Rates, max_cylinders> cyl{};
  double domega = 0;
  Books books;            // rates of the books
  std::array<CylinderFlows, max_cylinders> flows{};  // per cylinder, in firing order, for the trace
  std::array<ValveFlows, max_cylinders> valves{};    // per cylinder, in firing order
  CompressorPoint comp;
  TurbinePoint turb;   // the turbine and wastegate; with two manifolds their first entry
  TurbinePoint turb2;  // their second entry
  EgrFlow egr;
};

// Run-long cumulatives: piston work and cylinder 1's air for the cycle
// trackers (kvo_mip, kvo_NOPC), and cylinder 1's released heat for its burn.
struct RunTotals {
  double work = 0, air = 0, heat1 = 0;
};

// What the run holds constant that the rates need.
struct StepSetup {
  const EngineConfig* config = nullptr;
  GasContext gas_context;
  Woschni heat_transfer;
  WallSetup wall;
  HeatReleaseCall heat_release;
  CompressorSetup comp;
  TurbineSetup turb;
  ShaftSetup shaft;
  double crank_deg_per_s = 0;
  double lhv = 0;     // J/kg
  double released_per_kg = 0;  // J/kg, eta_c LHV: the heat the burnt fuel releases
  double e_fuel = 0;  // J/kg the burnt fuel brings into the charge
};

// The integrator and what it advances.
struct Stepper {
  StepSetup setup;
  State state;
  std::vector<Cylinder> cyls;
  BoostController control;
  EgrState egr;           // the EGR valve's opening and cooler drop, held over a cycle
  double T_delivery = 0;  // compressor delivery temperature, carried for its Newton steps
  double step_deg = 0;    // deg of the present step
  double dt = 0;          // s of the present step
  // Heat release per cylinder: the rates at the start and the end of the
  // step and the mean rate over the step. After the start of combustion the
  // rate depends on the angle alone, so it is integrated over each step on a
  // finer grid of its own (the trapezoid rule over parts of at most 1/8 deg),
  // and the gas step takes the mean as a constant source.
  // The library is called in rising angle order, as kvo_rohr's phases need.
  // Outside the burn (before the step that reaches the start of injection,
  // and once the rate has fallen back to zero or the phase is over) the rate
  // is zero all over the step, and one call at its end keeps the phases.
  std::array<double, max_cylinders> release_start{}, release_mean{}, release_end{};
  std::array<bool, max_cylinders> burn_seen{}, burn_over{};
};

// What one step moves: the rates at its start, the flows it moves (with
// Heun the mean of its two stages, so that they sum to the cycle's books)
// and the state at its end.
struct StepOutcome {
  Derivative first;
  IgnitionEvents ignition;
  std::array<double, max_cylinders> mdot_in{}, mdot_ex{};  // each cylinder's valves, in firing order, kg/s
  double mdot_compressor = 0, mdot_turbine = 0, mdot_wastegate = 0, mdot_egr = 0;
  State next;
};

// The reference turbine area the boost controller leaves open, m2.
double turbine_area_now(const EngineConfig& c, const BoostController& control);

// Gas states from the contents, and the heat-release rate at the first
// angle theta0 of the engine.
void start_stepper(Stepper& s, double theta0);

// Sets the present step to `parts` fine steps.
void set_step(Stepper& s, int parts);

// Gas states from the contents; false when one is not a gas any more.
bool evaluate_state(Stepper& s);

// Why the run stopped when the state is not sound.
std::string divergence_message(const Stepper& s, std::size_t cycle, double theta_engine);

// Each cylinder's angles at both ends of the step from engine angle theta.
void stage_angles(const Stepper& s, const CrankTable& crank, double theta_engine, StageAngles& start,
                  StageAngles& end);

// One step from `start` to `end`, adding its books and totals.
StepOutcome take_step(Stepper& s, const StageAngles& start, const StageAngles& end, Books& books, RunTotals& totals);

// Moves to the step's end: the boost controller follows the boost at the
// step's start, and the state becomes the step's end.
void advance(Stepper& s, const StepOutcome& o, const StageAngles& end);

}  // namespace ec::model
